// The compositor's copy of an output turned into the picture a person sees:
// its pixel formats, its transforms and the logical rectangles cut from it.
#include "core/output_geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/messages.h"

namespace vtrl::output {
namespace {

namespace f = format;
constexpr std::uint32_t kRgb565 = format::Code('R', 'G', '1', '6');

// ---- pixel formats ------------------------------------------------------------------

TEST(OutputFormats, EachFormatGivesBlueGreenRed) {
    // One pixel in each format's little-endian bytes and the 8-bit blue,
    // green, red it shows. The ten-bit values are pixman's own conversion
    // (x2r10g10b10 to a8r8g8b8), which grim saves: the top eight bits.
    struct Case {
        std::uint32_t format;
        std::uint8_t bytes[4];
        std::uint8_t bgr[3];
    };
    const Case cases[] = {
        {f::kXrgb8888, {0x33, 0x22, 0x11, 0x00}, {0x33, 0x22, 0x11}},
        {f::kArgb8888, {0x33, 0x22, 0x11, 0x80}, {0x33, 0x22, 0x11}},
        {f::kXbgr8888, {0x11, 0x22, 0x33, 0x00}, {0x33, 0x22, 0x11}},
        {f::kAbgr8888, {0x11, 0x22, 0x33, 0x80}, {0x33, 0x22, 0x11}},
        // red 0x3ff, green 0x201, blue 0x0ff: 255, 128, 63.
        {f::kXrgb2101010, {0xff, 0x04, 0xf8, 0x3f}, {63, 128, 255}},
        {f::kArgb2101010, {0xff, 0x04, 0xf8, 0xff}, {63, 128, 255}},
        // red 0x0ff, green 0x201, blue 0x3ff in the mirrored order.
        {f::kXbgr2101010, {0xff, 0x04, 0xf8, 0x3f}, {255, 128, 63}},
        {f::kAbgr2101010, {0xff, 0x04, 0xf8, 0xff}, {255, 128, 63}},
        // red 0x003, green 0x004, blue 0x3fc: 0, 1, 255 (no rounding up).
        {f::kXrgb2101010, {0xfc, 0x13, 0x30, 0x00}, {255, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_TRUE(Readable(c.format));
        // Three pixels in a padded row: the last one takes the narrower copy.
        std::vector<std::uint8_t> row(16, 0xee);
        for (int x = 0; x < 3; ++x) std::memcpy(row.data() + 4 * x, c.bytes, 4);
        std::vector<std::uint8_t> out(10, 0x55);
        ASSERT_TRUE(ConvertRow(c.format, row.data(), out.data(), 3));
        for (int x = 0; x < 3; ++x)
            for (int i = 0; i < 3; ++i) EXPECT_EQ(out[3 * x + i], c.bgr[i]) << "pixel " << x << " byte " << i;
        EXPECT_EQ(out[9], 0x55) << "wrote past the row";
    }
    EXPECT_FALSE(Readable(kRgb565));
    EXPECT_FALSE(ConvertRow(kRgb565, nullptr, nullptr, 0));
}

TEST(OutputFormats, TheFirstLosslessOfferElseTheFirstReadable) {
    struct Case {
        std::vector<std::uint32_t> offered;
        std::optional<std::size_t> chosen;
    };
    const Case cases[] = {
        {{f::kXrgb8888}, 0},
        {{f::kXrgb2101010, f::kXbgr8888, f::kXrgb8888}, 1},
        {{kRgb565, f::kAbgr2101010, f::kXrgb2101010}, 1},
        {{kRgb565, f::kArgb8888}, 1},
        {{kRgb565}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseFormat(c.offered), c.chosen) << c.offered.size();
    for (std::uint32_t lossless : {f::kXrgb8888, f::kArgb8888, f::kXbgr8888, f::kAbgr8888}) EXPECT_TRUE(Lossless(lossless));
    for (std::uint32_t lossy : {f::kXrgb2101010, f::kArgb2101010, f::kXbgr2101010, f::kAbgr2101010, kRgb565})
        EXPECT_FALSE(Lossless(lossy));
}

TEST(OutputFormats, YInvertedFramesAndStride) {
    // Two rows two pixels wide, 12 bytes apart: top row grey 0x10, bottom 0xf0.
    std::vector<std::uint8_t> frame(24, 0x77);
    for (int x = 0; x < 2; ++x) {
        std::memset(frame.data() + 4 * x, 0x10, 4);
        std::memset(frame.data() + 12 + 4 * x, 0xf0, 4);
    }
    Image upright(24);
    ConvertFrame(upright, f::kXrgb8888, false, frame.data(), 12, 2, 2);
    EXPECT_EQ(upright.Pixel(1, 0), (Rgb{0x10, 0x10, 0x10}));
    EXPECT_EQ(upright.Pixel(1, 1), (Rgb{0xf0, 0xf0, 0xf0}));
    Image inverted(24);
    ConvertFrame(inverted, f::kXrgb8888, true, frame.data(), 12, 2, 2);
    EXPECT_EQ(inverted.Pixel(1, 0), (Rgb{0xf0, 0xf0, 0xf0}));
    EXPECT_EQ(inverted.Pixel(1, 1), (Rgb{0x10, 0x10, 0x10}));
}

TEST(OutputFormats, OtherFormatsRaiseTheCopyFailure) {
    const std::uint8_t pixels[8] = {};
    Image image(24);
    try {
        ConvertFrame(image, kRgb565, false, pixels, 4, 2, 1);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), messages::ScreenCopyFailed("pixel format 0x36314752 not supported"));
    }
}

TEST(OutputFormats, QImagePicturesAsBlueGreenRed) {
    // Two rows of two pixels, each row padded to `stride` bytes with 0xee.
    struct Case {
        std::uint32_t format;
        std::size_t stride;
        std::uint8_t pixels[4][4];  // little-endian B, G, R, A (or X)
        std::uint8_t bgr[4][3];
    };
    namespace q = qimage;
    const Case cases[] = {
        {q::kRgb32, 8, {{1, 2, 3, 0xff}, {4, 5, 6, 0xff}, {7, 8, 9, 0xff}, {10, 11, 12, 0xff}},
         {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}},
        {q::kRgb32, 12, {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}},
         {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}},
        // Straight alpha: the colour whatever the alpha.
        {q::kArgb32, 8, {{0x10, 0x20, 0x30, 0x80}, {0, 0, 0, 0}, {0xff, 0, 0, 0xff}, {0, 0xff, 0, 0x01}},
         {{0x10, 0x20, 0x30}, {0, 0, 0}, {0xff, 0, 0}, {0, 0xff, 0}}},
        {q::kArgb32Premultiplied, 8, {{0x10, 0x20, 0x30, 0xff}, {0xfe, 0xfd, 0xfc, 0xff}, {0, 0, 0, 0xff}, {1, 2, 3, 0xff}},
         {{0x10, 0x20, 0x30}, {0xfe, 0xfd, 0xfc}, {0, 0, 0}, {1, 2, 3}}},
        // Premultiplied, not opaque: what shows over black.
        {q::kArgb32Premultiplied, 16, {{0x40, 0x20, 0x10, 0x80}, {0, 0, 0, 0}, {5, 6, 7, 0x08}, {9, 9, 9, 9}},
         {{0x40, 0x20, 0x10}, {0, 0, 0}, {5, 6, 7}, {9, 9, 9}}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> raw(2 * c.stride, 0xee);
        for (int i = 0; i < 4; ++i) std::memcpy(raw.data() + (i / 2) * c.stride + 4 * (i % 2), c.pixels[i], 4);
        Image image(24);
        ConvertQImage(image, c.format, raw.data(), raw.size(), c.stride, 2, 2);
        ASSERT_EQ(image.Width(), 2);
        ASSERT_EQ(image.Height(), 2);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(image.Pixel(i % 2, i / 2), (Rgb{c.bgr[i][2], c.bgr[i][1], c.bgr[i][0]}))
                << "format " << c.format << " stride " << c.stride << " pixel " << i;
    }
}

TEST(OutputFormats, QImagePicturesNotReadRaiseTheCopyFailure) {
    const std::uint8_t pixels[16] = {};
    struct Case {
        std::uint32_t format;
        std::size_t size, stride;
        int width, height;
        const char* reason;
    };
    const Case cases[] = {
        {0, 16, 8, 2, 2, "image format 0 not supported"},    // Invalid
        {13, 16, 8, 2, 2, "image format 13 not supported"},  // RGB888
        {17, 16, 8, 2, 2, "image format 17 not supported"},  // RGBA8888
        {qimage::kArgb32, 15, 8, 2, 2, "15 bytes for 2x2 pixels in rows of 8"},
        {qimage::kArgb32, 16, 4, 2, 2, "16 bytes for 2x2 pixels in rows of 4"},
    };
    for (const Case& c : cases) {
        Image image(24);
        try {
            ConvertQImage(image, c.format, pixels, c.size, c.stride, c.width, c.height);
            ADD_FAILURE() << c.reason << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), messages::ScreenCopyFailed(c.reason));
        }
    }
}

// ---- transforms ------------------------------------------------------------------------

// A 3x2 buffer whose pixels are the letters a-f, row by row.
Image Letters() {
    Image image(24);
    image.SetWidth(3);
    image.SetHeight(2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) image.SetPixel(x, y, Rgb{static_cast<std::uint8_t>('a' + 3 * y + x), 0, 0});
    return image;
}

std::string Rows(const Image& image) {
    std::string text;
    for (int y = 0; y < image.Height(); ++y) {
        if (y) text += '/';
        for (int x = 0; x < image.Width(); ++x) text += static_cast<char>(image.Pixel(x, y).r);
    }
    return text;
}

TEST(OutputTransform, TheBufferAsAPersonSeesIt) {
    // Seen on sway 1.7 with grim, whose frames are these: sway's "transform
    // 90", "270", "flipped" and "flipped-90" send wl_output's 3, 1, 4 and 7.
    struct Case {
        int value;
        const char* seen;
    };
    const Case cases[] = {
        {0, "abc/def"}, {1, "da/eb/fc"}, {2, "fed/cba"}, {3, "cf/be/ad"},
        {4, "cba/fed"}, {5, "ad/be/cf"}, {6, "def/abc"}, {7, "fc/eb/da"},
    };
    const Image buffer = Letters();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Transform t = TransformOf(c.value);
        Image seen(24);
        ToSeen(buffer, t, seen);
        EXPECT_EQ(Rows(seen), c.seen);
        EXPECT_EQ(SeenSize(Size{3, 2}, t), (Size{seen.Width(), seen.Height()}));
    }
    EXPECT_EQ(TransformOf(8), Transform::Normal);
    EXPECT_EQ(TransformOf(-1), Transform::Normal);
    // A 1280x720 mode with sway's "transform 90" is seen 720x1280; its
    // top-left pixel comes from the buffer's top right.
    EXPECT_EQ(SeenSize(Size{1280, 720}, Transform::R270), (Size{720, 1280}));
    EXPECT_EQ(BufferPixel(Point{0, 0}, Size{1280, 720}, Transform::R270), (Point{1279, 0}));
    EXPECT_EQ(BufferPixel(Point{719, 1279}, Size{1280, 720}, Transform::R270), (Point{0, 719}));
}

// ---- logical rectangles in the picture ----------------------------------------------------

Rect XYWH(int x, int y, int w, int h) { return Rect{x, y, x + w, y + h}; }

TEST(OutputRectangles, LogicalToPictureAsGrimCutsIt) {
    // sway's logical size of a 1280x720 mode at each scale, as its outputs
    // report it (1280 / 1.5 is 853: the scale there is 1280/853 across and
    // 720/480 down), and grim -g's cut of the same rectangle.
    struct Case {
        const char* output;
        Size logical, picture;
        Rect rect, pixels;
    };
    const Case cases[] = {
        {"scale 1", {1280, 720}, {1280, 720}, XYWH(10, 11, 100, 50), XYWH(10, 11, 100, 50)},
        {"scale 2", {640, 360}, {1280, 720}, XYWH(10, 11, 100, 50), XYWH(20, 22, 200, 100)},
        {"scale 2", {640, 360}, {1280, 720}, XYWH(3, 5, 17, 9), XYWH(6, 10, 34, 18)},
        {"scale 1.25", {1024, 576}, {1280, 720}, XYWH(12, 12, 100, 50), XYWH(15, 15, 125, 62)},
        {"scale 1.25", {1024, 576}, {1280, 720}, XYWH(3, 5, 17, 9), XYWH(4, 6, 21, 11)},
        {"scale 1.5", {853, 480}, {1280, 720}, XYWH(10, 10, 100, 50), XYWH(15, 15, 150, 75)},
        {"scale 1.5", {853, 480}, {1280, 720}, XYWH(11, 11, 101, 51), XYWH(17, 17, 151, 76)},
        {"scale 1.5", {853, 480}, {1280, 720}, XYWH(0, 0, 853, 480), XYWH(0, 0, 1280, 720)},
        {"scale 1.5", {852, 480}, {1278, 720}, XYWH(130, 90, 420, 230), XYWH(195, 135, 630, 345)},
        {"transform 90", {720, 1280}, {720, 1280}, XYWH(100, 300, 420, 230), XYWH(100, 300, 420, 230)},
        {"transform 90, scale 2", {360, 640}, {720, 1280}, XYWH(100, 300, 42, 23), XYWH(200, 600, 84, 46)},
        // Partly off the output's left: the edge mirrors the right's rounding.
        {"scale 1.5, off the left", {852, 480}, {1278, 720}, XYWH(-1, 0, 11, 10), XYWH(-2, 0, 16, 15)},
        {"an empty rectangle", {852, 480}, {1278, 720}, XYWH(4, 4, 0, 0), XYWH(6, 6, 0, 0)},
        {"no logical size", {0, 0}, {1280, 720}, XYWH(4, 4, 8, 8), XYWH(4, 4, 8, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const Rect got = LogicalToPicture(c.rect, c.logical, c.picture);
        EXPECT_EQ(got, c.pixels) << got.left << "," << got.top << " " << got.right - got.left << "x" << got.bottom - got.top;
    }
}

}  // namespace
}  // namespace vtrl::output
