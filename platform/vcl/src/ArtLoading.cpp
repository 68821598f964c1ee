#include "ArtLoading.h"

#include <vector>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>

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
    std::vector<const char*> lines;
    for (const QByteArray& row : rows) {
        lines.push_back(row.constData());
    }
    return QPixmap::fromImage(QImage(lines.data()));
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
