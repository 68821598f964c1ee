// Renders a form's client area to an image, for checks of what a person sees.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include "Forms.h"
#include "Native.h"

inline QImage RenderClient(const TForm& form)
{
    return ClientOf(form)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// True when every pixel of `area` has the colour `colour`.
inline bool AllPixels(const QImage& image, const QRect& area, const QColor& colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) != colour) {
                return false;
            }
        }
    }
    return true;
}

inline bool AnyPixel(const QImage& image, const QRect& area, const QColor& colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) == colour) {
                return true;
            }
        }
    }
    return false;
}
