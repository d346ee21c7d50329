#pragma once
// TUpDnButton: a narrow push button that shows an arrow glyph instead of a
// caption and sits at the right end of an edit field, so that the pair looks
// like a drop-down field. Here are its glyphs, which glyph it shows where, and
// how it places itself; the window itself is the platform's push button.
#include <cstdint>
#include <vector>

#include "core/image.h"

namespace vtrl {

// The glyph strip BUTTONXPBMP: eight glyphs side by side, glyph n in columns
// 9n to 9n + 8. 0-1 triangles down, 2-3 triangles up, 4-5 chevrons down,
// 6-7 chevrons up; the odd ones grey for a disabled button.
inline constexpr char kGlyphResourceName[] = "BUTTONXPBMP";
inline constexpr int kGlyphWidth = 9;
inline constexpr int kGlyphHeight = 6;
inline constexpr int kGlyphCount = 8;
inline constexpr int kGlyphStripWidth = kGlyphWidth * kGlyphCount;

// Palette indexes of the strip's only colours. White is the transparent one.
inline constexpr std::uint8_t kGlyphBlack = 0;
inline constexpr std::uint8_t kGlyphGrey = 7;
inline constexpr std::uint8_t kGlyphWhite = 15;

// Palette index of pixel (x, y) of a glyph, y counted from the top; white
// outside the glyph's 9 x 6 pixels.
std::uint8_t GlyphPixel(int glyph, int x, int y);

// The strip's 16-colour palette: the standard one, except that entry 7 is the
// glyphs' grey (128, 128, 128).
std::vector<Rgb> GlyphPalette();

// The strip as a 72 x 6 image of 4 bits per pixel.
Image GlyphStrip();

// The strip as a BMP file, byte for byte what app/res/buttonxp.bmp holds.
std::vector<std::uint8_t> GlyphStripBmp();

// A control's place in its parent's client area.
struct Bounds {
    int left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const Bounds& a, const Bounds& b) {
        return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
    }
    friend bool operator!=(const Bounds& a, const Bounds& b) { return !(a == b); }
};

// One glyph to draw, at (x, y) of the button.
struct ArrowGlyph {
    int index = 0;
    int x = 0, y = 0;
    friend bool operator==(const ArrowGlyph& a, const ArrowGlyph& b) {
        return a.index == b.index && a.x == b.x && a.y == b.y;
    }
};

// Chevrons with visual styles, triangles without; up or down; grey when disabled.
int GlyphIndex(bool themesInUse, bool upMode, bool enabled);

// The glyph for a button of this size: centred, rounding toward zero, one
// pixel higher in up mode.
ArrowGlyph ArrowFor(int buttonWidth, int buttonHeight, bool themesInUse, bool upMode, bool enabled);

// The button's geometry and its two properties. The platform side keeps the
// window in step with Bounds.
class TUpDnButton {
public:
    static constexpr Bounds kDefaultBounds{0, 0, 15, 20};

    Bounds BoundsRect = kDefaultBounds;
    // Draw the upward glyph. Read at the next paint only.
    bool UpMode = false;

    // The edit field's bounds the button attaches to; not owned.
    Bounds* Associate() const { return associate_; }
    // Stores the field and, unless it is none, puts the button over the
    // field's last pixel column at its top. The button's size stays.
    void SetAssociate(Bounds* edit);

    // At each creation of the window: with visual styles and a field, the
    // button takes four more pixels from the field, its right edge staying.
    void CreateWnd(bool themesInUse);

    // The glyph a paint draws over the button.
    ArrowGlyph DrawArrow(bool themesInUse, bool enabled) const;

private:
    Bounds* associate_ = nullptr;
};

}  // namespace vtrl
