// Colours and fonts as the program names them.
#pragma once

#include <cstdint>
#include <functional>

#include "AnsiString.h"

// 0x00BBGGRR, or a system colour with the top bit set.
using TColor = std::uint32_t;

constexpr TColor clMaroon = 0x000080;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clWindowText = 0x80000008;
constexpr TColor clBtnFace = 0x8000000F;

struct TFontStyles {
    bool Bold = false;
    bool Italic = false;

    friend bool operator==(const TFontStyles&, const TFontStyles&) = default;
};

class TFont {
public:
    const AnsiString& Name() const { return FontName; }
    int Height() const { return FontHeight; }
    TColor Color() const { return FontColor; }
    TFontStyles Style() const { return FontStyle; }

    void SetName(const AnsiString& name);
    // Negative: character height in pixels; positive: cell height.
    void SetHeight(int height);
    void SetColor(TColor color);
    void SetStyle(TFontStyles style);
    void Assign(const TFont& other);

    std::function<void()> OnChange;

private:
    void Changed() const;

    AnsiString FontName = "MS Sans Serif";
    int FontHeight = -11;
    TColor FontColor = clWindowText;
    TFontStyles FontStyle;
};
