// Grabs the whole X screen and prints what the end-to-end tests need to know
// about Caldora's main window, as one line:
//   client X Y W H temp N SHAPE unit M
// X Y W H: bounding box of the window background colour (166,202,240), i.e.
// the client area. N and M: maroon-ish pixels in the visible parts of the
// reading labels, client x in [48,112) (Temp) and [112,153) (Label2), y in
// [48,90). SHAPE: 16 hex digits fingerprinting where Temp's maroon pixels
// are, so a test can tell that its text changed. Prints "none" when no
// pixel has the background colour (the window is not shown).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

namespace {

bool IsBackground(QRgb pixel) { return qRed(pixel) == 166 && qGreen(pixel) == 202 && qBlue(pixel) == 240; }

// The text is antialiased: its edges blend into the background, so only
// clearly dark red pixels count.
bool IsMaroonish(QRgb pixel) { return qRed(pixel) > 100 && qGreen(pixel) < 40 && qBlue(pixel) < 40; }

QRect BackgroundBox(const QImage& image)
{
    int left = image.width();
    int top = image.height();
    int right = -1;
    int bottom = -1;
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

struct Ink {
    int Count = 0;
    std::uint64_t Shape = 14695981039346656037u;  // FNV-1a offset basis
};

// Positions are taken relative to `area`, so the fingerprint does not
// depend on where the window is.
Ink MaroonIn(const QImage& image, const QRect& area)
{
    Ink ink;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (IsMaroonish(line[x])) {
                ++ink.Count;
                const auto offset = static_cast<std::uint64_t>((y - area.top()) * area.width() + (x - area.left()));
                ink.Shape = (ink.Shape ^ offset) * 1099511628211u;
            }
        }
    }
    return ink;
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt 6.8 asks the desktop portal for its settings at start-up and leaks the
    // pending call when the process ends first, which LeakSanitizer reports; a
    // screen grab needs no portal.
    setenv("QT_NO_XDG_DESKTOP_PORTAL", "1", 1);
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
    const Ink temp = MaroonIn(image, QRect(48, 48, 112 - 48, 90 - 48).translated(origin));
    const Ink unit = MaroonIn(image, QRect(112, 48, 153 - 112, 90 - 48).translated(origin));
    std::printf("client %d %d %d %d temp %d %016llx unit %d\n", client.x(), client.y(), client.width(), client.height(),
                temp.Count, static_cast<unsigned long long>(temp.Shape), unit.Count);
    return 0;
}
