/*
 * Builds the arrow glyphs from two small text shapes and works out which glyph a button shows and
 * where. GlyphStrip asks GlyphPixel for the palette index of each pixel, and GlyphStripBmp puts
 * the BMP headers in front of the finished rows. GlyphIndex composes a glyph number that
 * GlyphPixel takes apart again, so both must keep the same layout. The button's methods edit the
 * field's bounds as well as its own, and CreateWnd does nothing until SetAssociate has stored a
 * field.
 */
#include "components/updn_button.h"

#include "core/bmp_format.h"

namespace vtrl {
namespace {

// The downward shapes, row 0 at the top; '#' is the glyph's colour. The
// upward ones are the same rows in reverse order.
constexpr char kTriangleDown[kGlyphHeight][kGlyphWidth + 1] = {
    ".#######.",
    "..#####..",
    "..#####..",
    "...###...",
    "...###...",
    "....#....",
};
constexpr char kChevronDown[kGlyphHeight][kGlyphWidth + 1] = {
    ".#.....#.",
    "###...###",
    ".###.###.",
    "..#####..",
    "...###...",
    "....#....",
};

}  // namespace

std::uint8_t GlyphPixel(int glyph, int x, int y) {
    if (glyph < 0 || glyph >= kGlyphCount || x < 0 || x >= kGlyphWidth || y < 0 || y >= kGlyphHeight) return kGlyphWhite;
    // The number is a sum of flags: 7 is 4 + 2 + 1, a grey chevron pointing up.
    const bool chevron = glyph >= 4, up = (glyph & 2) != 0, grey = (glyph & 1) != 0;
    // For an upward glyph y = 0 reads row 5, the tip.
    const int row = up ? kGlyphHeight - 1 - y : y;
    const char ink = (chevron ? kChevronDown : kTriangleDown)[row][x];
    if (ink != '#') return kGlyphWhite;
    return grey ? kGlyphGrey : kGlyphBlack;
}

std::vector<Rgb> GlyphPalette() {
    return {
        {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
        {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0x80, 0x80, 0x80},
        {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
        {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
    };
}

Image GlyphStrip() {
    Image strip(4);
    strip.SetWidth(kGlyphStripWidth);
    strip.SetHeight(kGlyphHeight);
    strip.SetPalette(GlyphPalette());
    // Indexes written directly: grey 7 and the standard grey 8 are the same
    // colour, so a nearest-colour lookup could pick either.
    for (int y = 0; y < kGlyphHeight; ++y) {
        std::uint8_t* row = strip.Row(y);
        for (int x = 0; x < kGlyphStripWidth; ++x) {
            const std::uint8_t index = GlyphPixel(x / kGlyphWidth, x % kGlyphWidth, y);
            std::uint8_t& pair = row[x / 2];
            // Two pixels share a byte, the left one in the high half, and each write keeps the
            // other half. At x = 9, column 0 of glyph 1, the index goes into the low half of byte
            // 4.
            pair = (x % 2 == 0) ? static_cast<std::uint8_t>((pair & 0x0F) | (index << 4))
                                : static_cast<std::uint8_t>((pair & 0xF0) | index);
        }
    }
    return strip;
}

std::vector<std::uint8_t> GlyphStripBmp() {
    const Image strip = GlyphStrip();
    std::vector<std::uint8_t> file = BmpHeaders(strip);
    file.insert(file.end(), strip.Bits(), strip.Bits() + strip.BitsSize());
    return file;
}

int GlyphIndex(bool themesInUse, bool upMode, bool enabled) {
    int index = themesInUse ? 4 : 0;
    if (upMode) index += 2;
    if (!enabled) index += 1;
    return index;
}

ArrowGlyph ArrowFor(int buttonWidth, int buttonHeight, bool themesInUse, bool upMode, bool enabled) {
    ArrowGlyph glyph;
    glyph.index = GlyphIndex(themesInUse, upMode, enabled);
    // C++ division truncates toward zero, also for a button narrower than the glyph.
    glyph.x = (buttonWidth - kGlyphWidth) / 2;
    // A 15 x 20 button gives x = 3 and y = 7, or y = 6 in up mode.
    glyph.y = (buttonHeight - kGlyphHeight) / 2;
    if (upMode) glyph.y -= 1;
    return glyph;
}

void TUpDnButton::SetAssociate(Bounds* edit) {
    associate_ = edit;
    if (!edit) return;
    BoundsRect.left = edit->left + edit->width - 1;
    BoundsRect.top = edit->top;
}

void TUpDnButton::CreateWnd(bool themesInUse) {
    if (!associate_ || !themesInUse) return;
    // Left and width change by the same four pixels: a button at 109, 15 wide, becomes one at 105,
    // 19 wide, and still ends at 124.
    associate_->width -= 4;
    BoundsRect.left -= 4;
    BoundsRect.width += 4;
}

ArrowGlyph TUpDnButton::DrawArrow(bool themesInUse, bool enabled) const {
    return ArrowFor(BoundsRect.width, BoundsRect.height, themesInUse, UpMode, enabled);
}

}  // namespace vtrl
