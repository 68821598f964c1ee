#include "DesktopCentre.h"

#include <algorithm>
#include <optional>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "FrameExtents.h"

namespace {

// The last real frame the X manager gave a window: the next most likely gets
// the same.
std::optional<QMargins> LastFrame;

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
    // Placed at once with the best frame known; a manager that tells another
    // has the window placed again as the event loop hears of it.
    const auto former = SetFrameExtents(window);
    QMargins placedWith = former && (!former->isNull() || !LastFrame) ? *former : LastFrame.value_or(QMargins());
    Place(window, placedWith);
    const QPointer<QWidget> placed(window);
    WatchFrame(window, [placed, placedWith](const QMargins& frame, bool real) mutable {
        if (real) {
            LastFrame = frame;
        } else if (LastFrame) {
            // An empty answer from a manager already seen to frame afterwards.
            return;
        }
        if (placed != nullptr && frame != placedWith) {
            placedWith = frame;
            Place(placed, frame);
        }
    });
}
