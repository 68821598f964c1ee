#include "Graphics.h"

#include <utility>

namespace {

// Only a change is announced: a control repaints at each announcement.
template <typename Value>
bool Replace(Value& field, Value value)
{
    if (field == value) {
        return false;
    }
    field = std::move(value);
    return true;
}

}  // namespace

void TFont::SetName(const AnsiString& name)
{
    if (Replace(FontName, name)) {
        Changed();
    }
}

void TFont::SetHeight(int height)
{
    if (Replace(FontHeight, height)) {
        Changed();
    }
}

void TFont::SetColor(TColor color)
{
    if (Replace(FontColor, color)) {
        Changed();
    }
}

void TFont::SetStyle(TFontStyles style)
{
    if (Replace(FontStyle, style)) {
        Changed();
    }
}

void TFont::Assign(const TFont& other)
{
    bool changed = Replace(FontName, other.FontName);
    changed = Replace(FontHeight, other.FontHeight) || changed;
    changed = Replace(FontColor, other.FontColor) || changed;
    changed = Replace(FontStyle, other.FontStyle) || changed;
    if (changed) {
        Changed();
    }
}

void TFont::Changed() const
{
    if (OnChange) {
        OnChange();
    }
}
