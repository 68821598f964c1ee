#include "DesktopCentre.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

QMargins KnownFrame(const QWidget* window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

}  // namespace

void CentreOnDesktop(QWidget* window, const std::optional<QMargins>& told)
{
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens()) {
        desktop = desktop.united(screen->geometry());
    }
    const QMargins frame = told.value_or(KnownFrame(window));
    const QSize outer = window->size().grownBy(frame);
    const QPoint corner(desktop.x() + std::max(0, (desktop.width() - outer.width()) / 2),
                        desktop.y() + std::max(0, (desktop.height() - outer.height()) / 2));
    if (told) {
        window->setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), window->size()));
    } else {
        // Qt takes a window's position for its frame's, as far as it knows the frame.
        window->move(corner);
    }
}
