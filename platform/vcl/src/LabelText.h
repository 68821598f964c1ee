// A caption drawn as plain Windows text drawing does it.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>

#include "AnsiString.h"

class QPainter;

// CR, LF and CR LF break lines; tabs advance to the next stop every eight
// average character widths; '&' marks the next character as the hot key
// (underlined) and "&&" draws one '&'. Nothing is drawn outside the rectangle.
void DrawLabelText(QPainter& painter, const QRect& rect, const AnsiString& caption, const QFont& font,
                   const QColor& color);
