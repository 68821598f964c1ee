/*
 * Supplies the fonts, colours and painting of a GNOME-like title bar. It keeps no state: callers
 * pass whether the window is active, and BarColour and Paint draw on the same table of shades.
 */
#include "GnomeHeaderBar.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRect>

namespace gnomebar {

namespace {

struct Shades {
    QColor Top;
    QColor Upper;
    QColor Lower;
    QColor Line;
};

Shades ShadesOf(bool active)
{
    if (active) {
        return {QColor(0xf9, 0xf8, 0xf8), QColor(0xe1, 0xde, 0xda), QColor(0xda, 0xd6, 0xd2), QColor(0xbf, 0xb8, 0xb1)};
    }
    // Upper and Lower are equal here, so the gradient in Paint comes out flat.
    return {QColor(0xfd, 0xfd, 0xfd), QColor(0xf6, 0xf5, 0xf4), QColor(0xf6, 0xf5, 0xf4), QColor(0xd5, 0xd0, 0xcc)};
}

}  // namespace

QFont CaptionFont()
{
    QFont font(QStringLiteral("Cantarell"), 11);
    font.setBold(true);
    // Marks every property as set, so that a widget given this font inherits none from its
    // parent's.
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}

QColor BarColour(bool active) { return ShadesOf(active).Upper; }

QColor CaptionColour(bool active) { return active ? QColor(0x2e, 0x34, 0x36) : QColor(0x92, 0x95, 0x95); }

QColor OutlineColour() { return QColor(0, 0, 0, 59); }

void Paint(QPainter& painter, const QRect& area, bool active)
{
    const Shades shades = ShadesOf(active);
    // The last row is left for the line: an area 37 high has a bar of 36.
    const QRectF bar(area.x(), area.y(), area.width(), area.height() - 1);
    // Inside the window's one-pixel outline, the corner's radius is a pixel less.
    const qreal radius = CornerRadius - 1;
    QPainterPath shape;
    // Reaches a radius, 7 px, below the bar, where the clip cuts off the lower rounded corners;
    // only the top ones stay round.
    shape.addRoundedRect(bar.adjusted(0, 0, 0, radius), radius, radius);
    QPainterPath clip;
    clip.addRect(bar);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(shape.intersected(clip));
    QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
    gradient.setColorAt(0, shades.Upper);
    gradient.setColorAt(1, shades.Lower);
    painter.fillRect(bar, gradient);
    painter.fillRect(QRectF(bar.x(), bar.y(), bar.width(), 1), shades.Top);
    painter.restore();
    // Drawn after the restore, so neither the rounded clip nor antialiasing touches it.
    painter.fillRect(QRect(area.x(), area.bottom(), area.width(), 1), shades.Line);
}

}  // namespace gnomebar
