// Saves the whole X screen to each file named, in the format its name ends
// with (.ppm for a test to read, .png for a person to look at):
//   screen_grab FILE...
#include <cstdio>
#include <cstdlib>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv)
{
    // As in screen_probe: a grab needs no desktop portal, and asking one
    // leaks a pending call that LeakSanitizer reports.
    setenv("QT_NO_XDG_DESKTOP_PORTAL", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "screen_grab: no screen\n");
        return 1;
    }
    const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) {
        std::fprintf(stderr, "screen_grab: the screen could not be grabbed\n");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        if (!image.save(QString::fromLocal8Bit(argv[i]))) {
            std::fprintf(stderr, "screen_grab: cannot write %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
