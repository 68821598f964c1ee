// GNOME's own title bar, as GTK 3 draws it under mutter 48 (Adwaita, light):
// a 36 px bar with a white top edge over a grey gradient, flat lighter grey
// when inactive, a 1 px line under it, a bold dark caption, rounded top
// corners and the close box alone, 24 px, 6 px from the right end. Measured
// beside a GTK window; the desktop test compares them.
#pragma once

#include <QColor>
#include <QFont>

class QPainter;
class QRect;

namespace gnomebar {

constexpr int Height = 37;  // the line under the bar included
constexpr int CornerRadius = 8;
constexpr int ButtonSide = 24;
constexpr int ButtonMargin = 6;

// GNOME's caption font: Cantarell 11 bold, or what fontconfig puts in its place, as GTK does.
QFont CaptionFont();
// At the bar's top, under the white edge.
QColor BarColour(bool active);
QColor CaptionColour(bool active);
// The window's outline, laid over whatever is behind the window as GTK's is.
QColor OutlineColour();

// The bar in `area`, whose top corners are rounded to the window's.
void Paint(QPainter& painter, const QRect& area, bool active);

}  // namespace gnomebar
