#include "ArtLoading.h"

#include <vector>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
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
    QIcon icon;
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
