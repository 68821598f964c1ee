#include "ArtLoading.h"

#include <array>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QList>

namespace {

// The XPM the art is drawn in: one character a pixel, each colour #RRGGBB or
// None. Qt's own XPM reader looks every pixel up by a string key, which
// costs more of the start-up than drawing the window's text.
QImage DecodeArt(const std::vector<QByteArray>& rows)
{
    const QList<QByteArray> header = rows.front().simplified().split(' ');
    if (header.size() < 4) {
        return {};
    }
    bool valid[4] = {};
    const int width = header[0].toInt(&valid[0]);
    const int height = header[1].toInt(&valid[1]);
    const int colours = header[2].toInt(&valid[2]);
    const int charactersPerPixel = header[3].toInt(&valid[3]);
    if (!(valid[0] && valid[1] && valid[2] && valid[3]) || width <= 0 || height <= 0 || colours <= 0 ||
        charactersPerPixel != 1 || rows.size() < 1 + static_cast<size_t>(colours) + static_cast<size_t>(height)) {
        return {};
    }
    std::array<QRgb, 256> palette{};
    std::array<bool, 256> defined{};
    bool transparent = false;
    for (int i = 1; i <= colours; ++i) {
        const QByteArray& row = rows[i];
        const QList<QByteArray> definition = row.mid(1).simplified().split(' ');
        if (row.isEmpty() || definition.size() != 2 || definition[0] != "c") {
            return {};
        }
        const auto key = static_cast<unsigned char>(row[0]);
        const QByteArray& colour = definition[1];
        bool hex = false;
        const uint rgb = colour.size() == 7 && colour[0] == '#' ? colour.mid(1).toUInt(&hex, 16) : 0;
        if (hex) {
            palette[key] = 0xFF000000U | rgb;
        } else if (colour.compare("None", Qt::CaseInsensitive) == 0) {
            palette[key] = qRgba(0, 0, 0, 0);
            transparent = true;
        } else {
            return {};
        }
        defined[key] = true;
    }
    // Alpha only where the art has see-through pixels.
    QImage image(width, height, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) {
        return {};
    }
    for (int y = 0; y < height; ++y) {
        const QByteArray& row = rows[1 + colours + y];
        if (row.size() < width) {
            return {};
        }
        auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const auto key = static_cast<unsigned char>(row[x]);
            if (!defined[key]) {
                return {};
            }
            pixels[x] = palette[key];
        }
    }
    return image;
}

}  // namespace

// An XPM file is C source whose string literals, in order, are the image;
// the art has no escaped quotes in it.
QPixmap LoadArt(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    std::vector<QByteArray> rows;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype first = line.indexOf('"');
        const qsizetype last = line.lastIndexOf('"');
        if (first >= 0 && last > first) {
            rows.push_back(line.mid(first + 1, last - first - 1));
        }
    }
    if (rows.empty()) {
        return {};
    }
    return QPixmap::fromImage(DecodeArt(rows));
}

QIcon LoadArtIcon(const QString& path)
{
    // The program and its dialog show the same icon: it is read once. Never
    // destroyed: no pixmap is freed after Qt's globals have gone at exit.
    static auto* const loaded = new QHash<QString, QIcon>;
    if (const auto found = loaded->constFind(path); found != loaded->cend()) {
        return *found;
    }
    QIcon& icon = (*loaded)[path];
    const QPixmap normal = LoadArt(path);
    if (normal.isNull()) {
        return icon;
    }
    icon.addPixmap(normal);
    const QFileInfo file(path);
    const QPixmap twice =
        LoadArt(file.path() + QLatin1Char('/') + file.completeBaseName() + QStringLiteral("@2x.") + file.suffix());
    if (!twice.isNull()) {
        icon.addPixmap(twice);
    }
    return icon;
}
