/*
 * Checks the pixel buffer and the copying between buffers. Setting a size allocates the pixels and
 * fills them with white, so the tests can tell untouched pixels from copied ones. Source pictures
 * carry their coordinates in their colours, which shows where each copied pixel came from. The
 * last tests cover sizes too large to hold.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "core/error.h"
#include "core/image.h"

namespace vtrl {
namespace {

const Rgb kWhite{255, 255, 255};

// Red holds x and green holds y, each cut to one byte, so positions are unambiguous only up to
// 255.
Image Numbered(int w, int h) {
    Image image(24);
    image.SetWidth(w);
    image.SetHeight(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.SetPixel(x, y, Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7});
    return image;
}

TEST(Image, ANewlySizedImageIsWhiteAtEveryDepth) {
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        Image image(bpp);
        image.SetPalette({Rgb{0, 0, 0}, kWhite});
        image.SetWidth(9);
        image.SetHeight(3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 9; ++x) ASSERT_EQ(image.Pixel(x, y), kWhite) << bpp << " " << x << "," << y;
        image.SetPixel(4, 1, Rgb{0, 0, 0});
        // Setting the height again, even to the same value, starts the picture afresh: the black
        // pixel must be gone.
        image.SetHeight(3);
        EXPECT_EQ(image.Pixel(4, 1), kWhite) << bpp;
    }
}

TEST(Image, NoPixelsForAZeroOrNegativeSize) {
    Image image(24);
    image.SetWidth(-3);
    image.SetHeight(10);
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.BitsSize(), 0u);
}

TEST(StretchCopy, EqualSizesCopyPixelForPixelAcrossFormats) {
    const Image src = Numbered(20, 10);
    for (int bpp : {24, 32}) {
        Image dst(bpp);
        dst.SetWidth(6);
        dst.SetHeight(4);
        StretchCopy(src, Rect{3, 2, 9, 6}, dst, Rect{0, 0, 6, 4});
        EXPECT_EQ(dst.Pixel(0, 0), (Rgb{3, 2, 7}));
        EXPECT_EQ(dst.Pixel(5, 3), (Rgb{8, 5, 7}));
    }
}

TEST(StretchCopy, TakesOnlyPixelsInsideTheSourceAndLeavesTheRest) {
    const Image src = Numbered(10, 10);
    Image dst(32);
    dst.SetWidth(14);
    dst.SetHeight(14);
    // The source begins at -2, so its pixel 0 lands at 2 and its pixel 9 at 11. Columns and rows
    // 0, 1, 12 and 13 have no source and stay white.
    StretchCopy(src, Rect{-2, -2, 12, 12}, dst, Rect{0, 0, 14, 14});
    EXPECT_EQ(dst.Pixel(0, 0), kWhite);
    EXPECT_EQ(dst.Pixel(1, 13), kWhite);
    EXPECT_EQ(dst.Pixel(12, 5), kWhite);
    EXPECT_EQ(dst.Pixel(2, 2), (Rgb{0, 0, 7}));
    EXPECT_EQ(dst.Pixel(11, 11), (Rgb{9, 9, 7}));

    Image untouched(24);
    untouched.SetWidth(4);
    untouched.SetHeight(4);
    StretchCopy(src, Rect{100, 100, 104, 104}, untouched, Rect{0, 0, 4, 4});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(untouched.Pixel(x, y), kWhite);
}

TEST(StretchCopy, SqueezesOneSurplusColumnKeepingBothEdges) {
    const Image src = Numbered(200, 4);
    Image dst(24);
    dst.SetWidth(100);
    dst.SetHeight(4);
    StretchCopy(src, Rect{50, 0, 151, 4}, dst, Rect{0, 0, 100, 4});
    EXPECT_EQ(dst.Pixel(0, 0).r, 50);
    EXPECT_EQ(dst.Pixel(99, 0).r, 150);
    // 101 columns go into 100. Strictly rising values from 50 to 150 mean that one inner column is
    // left out and none is repeated.
    for (int x = 1; x < 100; ++x) EXPECT_GT(dst.Pixel(x, 0).r, dst.Pixel(x - 1, 0).r);
}

TEST(StretchCopy, MapsColoursToThePaletteBelowSixteenBits) {
    const Image src = Numbered(4, 1);
    Image dst(8);
    dst.SetWidth(4);
    dst.SetHeight(1);
    dst.SetPalette({Rgb{0, 0, 0}, Rgb{0, 0, 8}, kWhite});
    StretchCopy(src, Rect{0, 0, 4, 1}, dst, Rect{0, 0, 4, 1});
    // Below 16 bits a row holds palette indices. The source colour (0, 0, 7) is nearest to (0, 0,
    // 8), which is entry 1.
    EXPECT_EQ(dst.Row(0)[0], 1);
    EXPECT_EQ(dst.Pixel(3, 0), (Rgb{0, 0, 8}));
}

TEST(NarrowSize, RefusesByteCountsA32BitSizeCannotHold) {
    constexpr std::uint64_t k32 = UINT32_MAX;
    EXPECT_EQ(NarrowSize(k32, k32), static_cast<std::size_t>(k32));
    EXPECT_THROW(NarrowSize(k32 + 1, k32), Error);
    // The widest row: 2^31 - 1 pixels of 32 bits. It fits a 64-bit size_t only.
    const std::uint64_t widest = (static_cast<std::uint64_t>(INT32_MAX) * 32 + 31) / 32 * 4;
    EXPECT_THROW(NarrowSize(widest, k32), Error);
    // The widest row takes 8589934588 bytes, so the expected result depends on the width of
    // size_t.
    if (sizeof(std::size_t) == 4) {
        EXPECT_THROW(Image::StrideFor(INT32_MAX, 32), Error);
    } else {
        EXPECT_EQ(Image::StrideFor(INT32_MAX, 32), widest);
    }
}

TEST(Image, ASizeThatCannotBeHadLeavesTheImageEmpty) {
    Image image(32);
    image.SetWidth(INT32_MAX);
    // The width alone needs no memory while the height is 0, so the failure comes here. Afterwards
    // the image must be empty yet still accept a new size.
    EXPECT_THROW(image.SetHeight(INT32_MAX), Error);
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.BitsSize(), 0u);
    image.SetWidth(3);
    image.SetHeight(2);
    EXPECT_EQ(image.Pixel(2, 1), kWhite);
}

}  // namespace
}  // namespace vtrl
