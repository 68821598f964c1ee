#include "OwnFrame.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "GnomeHeaderBar.h"
#include "TitleBar.h"

namespace {

constexpr int BorderWidth = 1;

// GNOME's windows: rounded top corners, through which the desktop shows, and
// a faint outline over whatever is behind.
void PaintGnomeFrame(QWidget* window)
{
    QPainter painter(window);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = QRectF(window->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = gnomebar::CornerRadius - 0.5;
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    shape.addRoundedRect(outline, radius, radius);
    shape.addRect(outline.adjusted(0, radius, 0, 0));
    painter.setPen(QPen(gnomebar::OutlineColour(), 1));
    painter.setBrush(window->palette().color(QPalette::Window));
    painter.drawPath(shape.simplified());
}

}  // namespace

TitleBar* AddOwnFrame(QWidget* window)
{
    auto* title = new TitleBar(window);
    if (title->GnomeLook()) {
        window->setAttribute(Qt::WA_TranslucentBackground);
    }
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
    // Given to the window with GNOME's look alone, for its round corners.
    if (window->testAttribute(Qt::WA_TranslucentBackground)) {
        PaintGnomeFrame(window);
        return;
    }
    QPainter painter(window);
    painter.setPen(window->palette().color(QPalette::Shadow));
    painter.drawRect(window->rect().adjusted(0, 0, -1, -1));
}
