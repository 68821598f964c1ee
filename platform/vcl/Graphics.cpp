#include "Graphics.h"

void TFont::SetName(const AnsiString& name)
{
    FontName = name;
    Changed();
}

void TFont::SetHeight(int height)
{
    FontHeight = height;
    Changed();
}

void TFont::SetColor(TColor color)
{
    FontColor = color;
    Changed();
}

void TFont::SetStyle(TFontStyles style)
{
    FontStyle = style;
    Changed();
}

void TFont::Assign(const TFont& other)
{
    FontName = other.FontName;
    FontHeight = other.FontHeight;
    FontColor = other.FontColor;
    FontStyle = other.FontStyle;
    Changed();
}

void TFont::Changed() const
{
    if (OnChange) {
        OnChange();
    }
}
