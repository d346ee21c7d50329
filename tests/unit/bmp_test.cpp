/*
 * Pins down the bytes of a BMP: the headers and palette that BmpHeaders builds, and the rows as
 * Image keeps them in memory. Images are set up by hand, then read at fixed offsets with Le16 and
 * Le32 or straight from their rows. The 54 bytes that recur are the 14-byte file header and the
 * 40-byte info header, with a palette after them where there is one.
 */
#include <gtest/gtest.h>

#include "core/bmp_format.h"
#include "tests/unit/bmp_reader.h"

namespace vtrl {
namespace {

using test::Le16;
using test::Le32;

struct HeaderCase {
    int width, height, bpp;
    // The expected row length, which is the pixel bytes rounded up to a multiple of four: three
    // 24-bit pixels take 9 bytes and become 12, one 16-bit pixel takes 2 and becomes 4.
    std::uint32_t rowBytes;
};

TEST(BmpHeaders, LayOutSizesOffsetsAndPaddingForDirectColour) {
    const HeaderCase cases[] = {
        {1366, 768, 24, 4100},  // 4098 bytes of pixels and two of padding
        {632, 446, 32, 2528},
        {3, 2, 24, 12},
        {1, 1, 16, 4},
    };
    for (const HeaderCase& c : cases) {
        Image image(c.bpp);
        image.SetWidth(c.width);
        image.SetHeight(c.height);
        const std::vector<std::uint8_t> h = BmpHeaders(image);
        ASSERT_EQ(h.size(), 54u);
        const std::uint32_t sizeImage = c.rowBytes * static_cast<std::uint32_t>(c.height);
        EXPECT_EQ(h[0], 'B');
        EXPECT_EQ(h[1], 'M');
        EXPECT_EQ(Le32(h, 2), sizeImage + 54);
        EXPECT_EQ(Le32(h, 6), 0u);
        EXPECT_EQ(Le32(h, 10), 54u);
        EXPECT_EQ(Le32(h, 14), 40u);
        EXPECT_EQ(Le32(h, 18), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(Le32(h, 22), static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(Le16(h, 26), 1);
        EXPECT_EQ(Le16(h, 28), c.bpp);
        EXPECT_EQ(Le32(h, 30), 0u);
        EXPECT_EQ(Le32(h, 34), sizeImage);
        EXPECT_EQ(Le32(h, 38), 0u);
        EXPECT_EQ(Le32(h, 42), 0u);
        EXPECT_EQ(Le32(h, 46), 0u);
        EXPECT_EQ(Le32(h, 50), 0u);
        EXPECT_EQ(image.Stride(), c.rowBytes);
        EXPECT_EQ(image.BitsSize(), sizeImage);
    }
}

TEST(BmpHeaders, RowsAreBottomUpBlueFirstWithZeroPadding) {
    Image image(24);
    image.SetWidth(3);
    image.SetHeight(2);
    image.SetPixel(0, 0, Rgb{255, 0, 0});  // top-left red
    image.SetPixel(2, 1, Rgb{0, 0, 255});  // bottom-right blue
    // Bits starts at the lowest row, y = 1 here. A row is 12 bytes, 9 of pixels and 3 of padding,
    // so x = 2 starts at byte 6.
    const std::uint8_t* bottom = image.Bits();
    EXPECT_EQ(bottom[6], 255);  // blue byte of the bottom row's third pixel
    EXPECT_EQ(bottom[8], 0);
    EXPECT_EQ(bottom[9], 0);  // padding
    EXPECT_EQ(bottom[10], 0);
    EXPECT_EQ(bottom[11], 0);
    const std::uint8_t* top = image.Bits() + image.Stride();
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[2], 255);  // red comes third
}

TEST(BmpHeaders, PaletteImagesCarryOneEntryPerPixelValue) {
    Image image(8);
    image.SetWidth(5);
    image.SetHeight(2);
    // Shorter than the 256 values of an 8-bit pixel on purpose: the header must still list all
    // 256, with zeros after entry 19.
    std::vector<Rgb> palette(20);
    palette[0] = Rgb{0, 0, 0};
    palette[19] = Rgb{255, 255, 255};
    palette[3] = Rgb{10, 20, 30};
    image.SetPalette(palette);
    image.SetPixel(1, 0, Rgb{10, 20, 31});
    const std::vector<std::uint8_t> h = BmpHeaders(image);
    ASSERT_EQ(h.size(), 54u + 256 * 4);
    EXPECT_EQ(Le32(h, 10), 54u + 1024);
    // Five one-byte pixels pad to a row of 8, and two rows make 16, so the whole file is 1094
    // bytes.
    EXPECT_EQ(Le32(h, 2), 54u + 1024 + 8 * 2);
    EXPECT_EQ(Le16(h, 28), 8);
    EXPECT_EQ(Le32(h, 46), 256u);
    EXPECT_EQ(h[54 + 3 * 4 + 0], 30);  // blue, green, red, 0
    EXPECT_EQ(h[54 + 3 * 4 + 1], 20);
    EXPECT_EQ(h[54 + 3 * 4 + 2], 10);
    EXPECT_EQ(h[54 + 3 * 4 + 3], 0);
    EXPECT_EQ(h[54 + 255 * 4], 0);  // beyond the palette
    EXPECT_EQ(image.Row(0)[1], 3);   // nearest entry
    // White is entry 19 in this palette, so the untouched pixel must hold 19 and not a fixed index
    // such as 255.
    EXPECT_EQ(image.Row(1)[0], 19);  // a new image is white
}

TEST(BmpHeaders, SixteenBitImagesListTheHalftonePaletteAndFourBitOnesSixteenEntries) {
    Image image16(16);
    image16.SetWidth(2);
    image16.SetHeight(2);
    image16.SetPalette(std::vector<Rgb>(216));
    std::vector<std::uint8_t> h = BmpHeaders(image16);
    EXPECT_EQ(h.size(), 54u + 216 * 4);
    EXPECT_EQ(Le32(h, 46), 216u);
    EXPECT_EQ(Le32(h, 30), 0u);

    Image image4(4);
    image4.SetWidth(3);
    image4.SetHeight(1);
    // No palette was set, yet 16 entries are listed. Three 4-bit pixels fill 2 bytes, padded to
    // the 4 checked below.
    h = BmpHeaders(image4);
    EXPECT_EQ(h.size(), 54u + 16 * 4);
    EXPECT_EQ(Le32(h, 46), 16u);
    EXPECT_EQ(Le32(h, 34), 4u);
}

}  // namespace
}  // namespace vtrl
