#include "OwnFrame.h"

#include <QPainter>
#include <QWidget>

#include "TitleBar.h"

namespace {

constexpr int BorderWidth = 1;

}  // namespace

TitleBar* AddOwnFrame(QWidget* window)
{
    auto* title = new TitleBar(window);
    // Layouts put the window's contents inside these margins.
    window->setContentsMargins(BorderWidth, BorderWidth + title->height(), BorderWidth, BorderWidth);
    return title;
}

void PlaceOwnFrame(QWidget* window, TitleBar* title)
{
    title->setGeometry(BorderWidth, BorderWidth, window->width() - 2 * BorderWidth, title->height());
}

void PaintOwnFrame(QWidget* window)
{
    QPainter painter(window);
    painter.setPen(window->palette().color(QPalette::Shadow));
    painter.drawRect(window->rect().adjusted(0, 0, -1, -1));
}
