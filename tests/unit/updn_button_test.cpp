/*
 * Checks the arrow pictures of the up-down button and the button's own geometry. The pictures are
 * compared with a row table written out by hand here, in three forms: single pixels, the packed
 * strip, and the bytes of the BMP file, which must also equal the committed resource. The button
 * tests then follow its life: default bounds, attaching to a field, the adjustment when the window
 * is created, and the arrow chosen at each paint. Glyph numbers are the link between both halves.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "components/updn_button.h"
#include "tests/unit/bmp_reader.h"

namespace vtrl {
namespace {

using test::Le16;
using test::Le32;

// Columns of the glyph colour in each row of a downward shape, as first-last spans.
using Spans = std::vector<std::pair<int, int>>;
// Only the downward shapes are listed; upward ones are read from the same rows in reverse. The
// triangle covers 7 + 5 + 5 + 3 + 3 + 1 = 24 pixels, the chevron 2 + 6 + 6 + 5 + 3 + 1 = 23, the
// counts expected further down.
const Spans kTriangleDownRows[kGlyphHeight] = {{{1, 7}}, {{2, 6}}, {{2, 6}}, {{3, 5}}, {{3, 5}}, {{4, 4}}};
const Spans kChevronDownRows[kGlyphHeight] = {{{1, 1}, {7, 7}}, {{0, 2}, {6, 8}}, {{1, 3}, {5, 7}},
                                              {{2, 6}},         {{3, 5}},         {{4, 4}}};

// Both ends of a span count as inside, so {4, 4} is one pixel.
bool InSpans(const Spans& spans, int x) {
    for (const auto& [first, last] : spans)
        if (x >= first && x <= last) return true;
    return false;
}

// Palette index the row table gives glyph g at (x, y).
std::uint8_t Expected(int g, int x, int y) {
    // The glyph number is made of three bits: 4 picks the chevron, 2 turns the shape upward, 1
    // makes it grey. Glyph 6 is thus a black upward chevron.
    const Spans* shape = g >= 4 ? kChevronDownRows : kTriangleDownRows;
    const int row = (g & 2) ? kGlyphHeight - 1 - y : y;  // up: rows reversed
    if (!InSpans(shape[row], x)) return kGlyphWhite;
    return (g & 1) ? kGlyphGrey : kGlyphBlack;
}

// Palette index at (x, y) of a 4-bit BMP file, y counted from the top.
std::uint8_t BmpIndex(const std::vector<std::uint8_t>& b, int x, int y) {
    const test::BmpView view(b);
    // The file stores the bottom row first and two pixels to a byte, the left one in the high
    // half. For x 4 in the bottom row this gives byte 118 + 0 + 2 and its high half.
    const std::size_t at = Le32(b, 10) + static_cast<std::size_t>(view.Height() - 1 - y) * view.Stride() +
                           static_cast<std::size_t>(x / 2);
    return (x % 2 == 0) ? b.at(at) >> 4 : b.at(at) & 0x0F;
}

std::vector<std::uint8_t> ReadCommittedStrip() {
    // The source tree's root, found from this file's own path.
    const std::string self = __FILE__;
    // Searching from the end finds the right place even if a parent folder has the same name. The
    // compiler must have been given a path with forward slashes.
    const std::string root = self.substr(0, self.rfind("tests/unit/"));
    // A file that cannot be opened gives an empty vector, which the caller has to check.
    std::ifstream in(root + "app/res/buttonxp.bmp", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GlyphStrip, EveryGlyphMatchesTheRowTablePixelForPixel) {
    const Image strip = GlyphStrip();
    ASSERT_EQ(strip.Width(), 72);
    ASSERT_EQ(strip.Height(), 6);
    for (int g = 0; g < kGlyphCount; ++g) {
        for (int y = 0; y < kGlyphHeight; ++y) {
            for (int x = 0; x < kGlyphWidth; ++x) {
                SCOPED_TRACE(testing::Message() << "glyph " << g << " x " << x << " y " << y);
                EXPECT_EQ(GlyphPixel(g, x, y), Expected(g, x, y));
                // Glyphs are 9 pixels wide and packed without gaps, so the odd ones start in the
                // middle of a byte: glyph 1 begins at column 9, the low half of byte 4.
                const std::uint8_t pair = strip.Row(y)[(g * kGlyphWidth + x) / 2];
                EXPECT_EQ((g * kGlyphWidth + x) % 2 == 0 ? pair >> 4 : pair & 0x0F, Expected(g, x, y));
            }
        }
    }
}

TEST(GlyphStrip, OnlyBlackGreyAndWhiteOccurInTheirPaletteColours) {
    const std::vector<Rgb> palette = GlyphPalette();
    // A 4-bit picture has 16 palette entries, though the glyphs use three of them.
    ASSERT_EQ(palette.size(), 16u);
    EXPECT_EQ(palette[kGlyphBlack], (Rgb{0, 0, 0}));
    EXPECT_EQ(palette[kGlyphGrey], (Rgb{128, 128, 128}));
    EXPECT_EQ(palette[kGlyphWhite], (Rgb{255, 255, 255}));
    for (int g = 0; g < kGlyphCount; ++g) {
        int inked = 0;
        for (int y = 0; y < kGlyphHeight; ++y) {
            for (int x = 0; x < kGlyphWidth; ++x) {
                const std::uint8_t p = GlyphPixel(g, x, y);
                EXPECT_TRUE(p == kGlyphWhite || p == ((g & 1) ? kGlyphGrey : kGlyphBlack)) << g;
                inked += p != kGlyphWhite;
            }
        }
        // The count catches a shape that has the right colours but lost or gained a pixel.
        EXPECT_EQ(inked, g >= 4 ? 23 : 24) << g;
    }
    EXPECT_EQ(GlyphPixel(0, 9, 0), kGlyphWhite);  // outside a glyph
    EXPECT_EQ(GlyphPixel(8, 4, 0), kGlyphWhite);
}

TEST(GlyphStrip, ChevronsAreSymmetricAboutColumnFourWithArmsReachingTheEdges) {
    for (int g = 4; g < kGlyphCount; ++g) {
        bool left = false, right = false;
        for (int y = 0; y < kGlyphHeight; ++y) {
            // Column x is mirrored to 8 - x, which leaves column 4 in place.
            for (int x = 0; x < kGlyphWidth; ++x) EXPECT_EQ(GlyphPixel(g, x, y), GlyphPixel(g, 8 - x, y)) << g;
            left = left || GlyphPixel(g, 0, y) != kGlyphWhite;
            right = right || GlyphPixel(g, 8, y) != kGlyphWhite;
        }
        EXPECT_TRUE(left && right) << g;
    }
}

TEST(GlyphStrip, BmpFileIsA72By6FourBitBottomUpDib) {
    const std::vector<std::uint8_t> b = GlyphStripBmp();
    // File header, info header, palette and pixels. The first three make 118, the offset expected
    // below; a row of 72 pixels takes 36 bytes, already a multiple of four, so there is no padding
    // and the pixels take 216.
    ASSERT_EQ(b.size(), 14u + 40 + 16 * 4 + 36 * 6);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Le32(b, 2), b.size());
    EXPECT_EQ(Le32(b, 6), 0u);
    EXPECT_EQ(Le32(b, 10), 118u);
    EXPECT_EQ(Le32(b, 14), 40u);
    EXPECT_EQ(Le32(b, 18), 72u);
    EXPECT_EQ(Le32(b, 22), 6u);  // positive: bottom-up
    EXPECT_EQ(Le16(b, 26), 1);
    EXPECT_EQ(Le16(b, 28), 4);
    EXPECT_EQ(Le32(b, 30), 0u);  // BI_RGB
    EXPECT_EQ(Le32(b, 34), 216u);
    EXPECT_EQ(Le32(b, 46), 16u);
    const std::vector<Rgb> palette = GlyphPalette();
    for (std::size_t i = 0; i < 16; ++i) {
        // The palette starts after the two headers, 14 + 40 = 54.
        const std::size_t at = 54 + 4 * i;  // blue, green, red, 0
        EXPECT_EQ((Rgb{b[at + 2], b[at + 1], b[at]}), palette[i]) << i;
        EXPECT_EQ(b[at + 3], 0) << i;
    }
    for (int y = 0; y < kGlyphHeight; ++y)
        for (int x = 0; x < kGlyphStripWidth; ++x)
            EXPECT_EQ(BmpIndex(b, x, y), Expected(x / kGlyphWidth, x % kGlyphWidth, y)) << x << "," << y;
    // The bottom row comes first: glyph 0's tip.
    EXPECT_EQ(b[118 + 2] >> 4, kGlyphBlack);
}

// Ties the checked-in resource to the code: a change to the glyphs fails here until the file is
// written anew.
TEST(GlyphStrip, CommittedResourceFileEqualsTheGeneratedBytes) {
    const std::vector<std::uint8_t> committed = ReadCommittedStrip();
    ASSERT_FALSE(committed.empty()) << "app/res/buttonxp.bmp not found; tools/make_glyphs.py writes it";
    EXPECT_EQ(committed, GlyphStripBmp());
}

TEST(UpDnButton, StartsSmallAtTheOriginDownwardAndUnattached) {
    const TUpDnButton button;
    EXPECT_EQ(button.BoundsRect, (Bounds{0, 0, 15, 20}));
    EXPECT_FALSE(button.UpMode);
    EXPECT_EQ(button.Associate(), nullptr);
}

TEST(UpDnButton, GlyphIndexAndPositionForEveryState) {
    // The settings dialog's button: 15 wide without visual styles, 19 with them.
    struct Case {
        bool themes, up, enabled;
        int index, x, y;
    };
    // The index is 4 for visual styles plus 2 for up plus 1 for disabled. The glyph is centred:
    // (15 - 9) / 2 = 3 or (19 - 9) / 2 = 5 across, (20 - 6) / 2 = 7 down, and one less for an
    // upward arrow.
    const Case cases[] = {
        {false, false, true, 0, 3, 7}, {false, false, false, 1, 3, 7}, {false, true, true, 2, 3, 6},
        {false, true, false, 3, 3, 6}, {true, false, true, 4, 5, 7},   {true, false, false, 5, 5, 7},
        {true, true, true, 6, 5, 6},   {true, true, false, 7, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "themes " << c.themes << " up " << c.up << " enabled " << c.enabled);
        EXPECT_EQ(GlyphIndex(c.themes, c.up, c.enabled), c.index);
        TUpDnButton button;
        button.BoundsRect = Bounds{350, 8, c.themes ? 19 : 15, 20};
        button.UpMode = c.up;
        EXPECT_EQ(button.DrawArrow(c.themes, c.enabled), (ArrowGlyph{c.index, c.x, c.y}));
    }
}

TEST(UpDnButton, GlyphPositionRoundsTowardZero) {
    struct Case {
        int width, height;
        bool up;
        int x, y;
    };
    // Buttons smaller than the glyph make the difference negative, where integer division and a
    // right shift disagree: (8 - 9) / 2 is 0, a shift would give -1. The step up comes after the
    // division: (3 - 6) / 2 is -1, then -2.
    const Case cases[] = {
        {16, 21, false, 3, 7},  // 3.5 and 7.5
        {8, 5, false, 0, 0},    // -0.5 each way
        {7, 3, true, -1, -2},   // -1 and -1.5, then one up
        {9, 6, true, 0, -1},
    };
    for (const Case& c : cases) {
        const ArrowGlyph g = ArrowFor(c.width, c.height, false, c.up, true);
        EXPECT_EQ(g.x, c.x) << c.width;
        EXPECT_EQ(g.y, c.y) << c.height;
    }
}

TEST(UpDnButton, AssociateAttachesAndWindowCreationAdjustsOnlyWithVisualStyles) {
    for (const bool themes : {false, true}) {
        SCOPED_TRACE(themes ? "visual styles" : "classic");
        // The button keeps this pointer and changes the field through it when the window is
        // created, so the field must outlive the button's use of it.
        Bounds edit{80, 8, 271, 20};
        TUpDnButton button;
        button.BoundsRect = Bounds{0, 30, 15, 20};
        button.SetAssociate(&edit);
        EXPECT_EQ(button.Associate(), &edit);
        // Left is 80 + 271 - 1 = 350, and the top is taken from the field; the button keeps its
        // width.
        EXPECT_EQ(button.BoundsRect, (Bounds{350, 8, 15, 20}));  // over the field's last column

        button.CreateWnd(themes);
        // With visual styles the button grows from 15 to 19, and the field gives up those 4
        // pixels: 271 becomes 267 and the button's left 350 becomes 346. Without them nothing
        // moves.
        EXPECT_EQ(edit, themes ? (Bounds{80, 8, 267, 20}) : (Bounds{80, 8, 271, 20}));
        EXPECT_EQ(button.BoundsRect, themes ? (Bounds{346, 8, 19, 20}) : (Bounds{350, 8, 15, 20}));
        // Again over the field's last column, right edge kept.
        EXPECT_EQ(button.BoundsRect.left, edit.left + edit.width - 1);
        EXPECT_EQ(button.BoundsRect.left + button.BoundsRect.width, 365);
    }
}

TEST(UpDnButton, WithoutAnAssociateWindowCreationAndNoneChangeNothing) {
    TUpDnButton button;
    button.BoundsRect = Bounds{200, 40, 15, 20};
    // Visual styles are on, so only the absent field can be the reason that the button stays as it
    // is.
    button.CreateWnd(true);
    EXPECT_EQ(button.BoundsRect, (Bounds{200, 40, 15, 20}));

    Bounds edit{80, 8, 271, 20};
    button.SetAssociate(&edit);
    // Moved away from the field first; otherwise detaching could not be told from attaching once
    // more.
    button.BoundsRect = Bounds{10, 12, 15, 20};
    button.SetAssociate(nullptr);
    EXPECT_EQ(button.Associate(), nullptr);
    EXPECT_EQ(button.BoundsRect, (Bounds{10, 12, 15, 20}));
    EXPECT_EQ(edit, (Bounds{80, 8, 271, 20}));
}

// Setting UpMode moves nothing by itself: DrawArrow works the glyph out from the current state at
// each call.
TEST(UpDnButton, UpModeIsReadAtTheNextPaintOnly) {
    TUpDnButton button;
    button.BoundsRect = Bounds{350, 8, 15, 20};
    const ArrowGlyph before = button.DrawArrow(false, true);
    button.UpMode = true;
    const ArrowGlyph after = button.DrawArrow(false, true);
    EXPECT_EQ(before, (ArrowGlyph{0, 3, 7}));
    EXPECT_EQ(after, (ArrowGlyph{2, 3, 6}));  // one pixel higher
    EXPECT_EQ(button.BoundsRect, (Bounds{350, 8, 15, 20}));
}

}  // namespace
}  // namespace vtrl
