#include "DesktopCentre.h"

#include <algorithm>
#include <optional>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "FrameExtents.h"

namespace {

// The last frame an X manager that answers late gave a window: the next
// window most likely gets the same.
std::optional<QMargins> LastFrame;

// The window placed with no frame known, the first under such a manager.
QPointer<QWidget> Unsettled;

void Place(QWidget* window, const QMargins& frame)
{
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens()) {
        desktop = desktop.united(screen->geometry());
    }
    const QSize outer = window->size().grownBy(frame);
    const QPoint corner(desktop.x() + std::max(0, (desktop.width() - outer.width()) / 2),
                        desktop.y() + std::max(0, (desktop.height() - outer.height()) / 2));
    window->setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), window->size()));
}

}  // namespace

void CentreOnDesktop(QWidget* window)
{
    if (const auto told = RequestFrameExtents(window)) {
        Place(window, *told);
        return;
    }
    const QMargins guess = LastFrame.value_or(QMargins());
    Place(window, guess);
    const QPointer<QWidget> placed(window);
    const bool watched = WhenFramed(window, [placed, guess](const QMargins& frame) {
        LastFrame = frame;
        if (placed != nullptr && frame != guess) {
            Place(placed, frame);
        }
    });
    if (watched && !LastFrame) {
        Unsettled = window;
    }
}

void SettleOnDesktop(QWidget* window)
{
    // Only the first window waits: later ones are placed with the frame it got.
    if (window == Unsettled) {
        Unsettled = nullptr;
        AwaitFrame(window);
    }
}
