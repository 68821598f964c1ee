// Prints where Caldora's client area is on the screen and how much maroon
// text its two reading labels show, for the end-to-end tests.
//
// Output, one line:
//   client X Y W H temp N unit M
// X Y W H: bounding box of the window background colour (166,202,240);
// N, M: maroon-ish pixels in the client bands x in [48,112) and [112,153),
// y in [48,90) (the visible part of Temp and Label2). "none" when no pixel
// has the background colour, i.e. the window is not shown.
#include <algorithm>
#include <cstdio>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

namespace {

bool IsBackground(QRgb pixel)
{
    return qRed(pixel) == 166 && qGreen(pixel) == 202 && qBlue(pixel) == 240;
}

// Antialiased bold italic text: the edges of the strokes blend into the
// background, so only clearly dark red pixels count.
bool IsMaroonish(QRgb pixel)
{
    return qRed(pixel) > 100 && qGreen(pixel) < 40 && qBlue(pixel) < 40;
}

QRect BackgroundBox(const QImage& image)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (IsBackground(line[x])) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

int CountMaroon(const QImage& image, const QRect& area)
{
    const QRect inside = area.intersected(image.rect());
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            count += IsMaroonish(line[x]) ? 1 : 0;
        }
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "screen_probe: no screen\n");
        return 1;
    }
    const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) {
        std::fprintf(stderr, "screen_probe: the screen could not be grabbed\n");
        return 1;
    }
    const QRect client = BackgroundBox(image);
    if (client.isNull()) {
        std::printf("none\n");
        return 0;
    }
    const QPoint origin = client.topLeft();
    const int temp = CountMaroon(image, QRect(48, 48, 112 - 48, 90 - 48).translated(origin));
    const int unit = CountMaroon(image, QRect(112, 48, 153 - 112, 90 - 48).translated(origin));
    std::printf("client %d %d %d %d temp %d unit %d\n", client.x(), client.y(), client.width(), client.height(),
        temp, unit);
    return 0;
}
