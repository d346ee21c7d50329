/*
 * Turns captured screen frames into 24-bit images and maps coordinates between a screen's buffer,
 * the picture as seen and logical units. ConvertQImage translates the format and checks the sizes,
 * then hands over to ConvertFrame, which converts row by row through ConvertRow. ToSeen takes such
 * an image and applies the screen's transform, asking BufferPixel where each seen pixel lies.
 * LogicalToPicture works apart from these, on rectangles alone. No state is kept between calls.
 */
#include "core/output_geometry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/messages.h"

namespace vtrl::output {
namespace {

// Built byte by byte, so the result does not depend on the host's byte order and `in` needs no
// alignment.
std::uint32_t Word(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 | static_cast<std::uint32_t>(in[2]) << 16 |
           static_cast<std::uint32_t>(in[3]) << 24;
}

// The quarter turns, which swap width and height.
bool Turned(Transform t) {
    return t == Transform::R90 || t == Transform::R270 || t == Transform::Flipped90 || t == Transform::Flipped270;
}

}  // namespace

bool Readable(std::uint32_t f) {
    using namespace format;
    return f == kArgb8888 || f == kXrgb8888 || f == kXbgr8888 || f == kAbgr8888 || f == kXrgb2101010 ||
           f == kArgb2101010 || f == kXbgr2101010 || f == kAbgr2101010;
}

bool Lossless(std::uint32_t f) {
    using namespace format;
    // ConvertRow keeps all 8 bits of these channels, while the 10-bit formats lose their low two.
    return f == kArgb8888 || f == kXrgb8888 || f == kXbgr8888 || f == kAbgr8888;
}

std::optional<std::size_t> ChooseFormat(const std::vector<std::uint32_t>& offered) {
    // Two passes, so a lossless format wins even when it is offered after a 10-bit one:
    // {kXrgb2101010, kXrgb8888} gives index 1. The order offered decides only among equals.
    for (std::size_t i = 0; i < offered.size(); ++i)
        if (Lossless(offered[i])) return i;
    for (std::size_t i = 0; i < offered.size(); ++i)
        if (Readable(offered[i])) return i;
    return std::nullopt;
}

bool ConvertRow(std::uint32_t f, const std::uint8_t* in, std::uint8_t* out, int width) {
    using namespace format;
    if (f == kXrgb8888 || f == kArgb8888) {
        if (width <= 0) return true;
        // Little-endian B, G, R, X bytes: the first three are the image's.
        // Four bytes at a time, the fourth overwritten by the next pixel.
        const int last = width - 1;
        for (int x = 0; x < last; ++x) std::memcpy(out + 3 * x, in + 4 * x, 4);
        // Only 3 bytes for the last pixel, as no later one overwrites a fourth. At width 4 the row
        // is 12 bytes without padding, and 4 bytes written at offset 9 would run past it.
        std::memcpy(out + 3 * last, in + 4 * last, 3);
        return true;
    }
    if (f == kXbgr8888 || f == kAbgr8888) {
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        return true;
    }
    // Ten bits a channel, red at bit 20 (RGB) or bit 0 (BGR).
    const bool rgb = f == kXrgb2101010 || f == kArgb2101010;
    // ConvertFrame ignores this result and relies on Readable, so a format added there needs a
    // branch here too.
    if (!rgb && f != kXbgr2101010 && f != kAbgr2101010) return false;
    const int redShift = rgb ? 20 : 0, blueShift = rgb ? 0 : 20;
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        const std::uint32_t w = Word(in);
        // The shift binds before the mask: the channel is moved down, cut to ten bits, then loses
        // its low two, so 1023 becomes 255 and 512 becomes 128.
        out[0] = static_cast<std::uint8_t>((w >> blueShift & 0x3ff) >> 2);
        out[1] = static_cast<std::uint8_t>((w >> 10 & 0x3ff) >> 2);
        out[2] = static_cast<std::uint8_t>((w >> redShift & 0x3ff) >> 2);
    }
    return true;
}

std::optional<std::uint32_t> FormatOfQImage(std::uint32_t q) {
    switch (q) {
        case qimage::kRgb32: return format::kXrgb8888;
        case qimage::kArgb32:
        // ConvertRow drops the alpha byte, so premultiplied colours are taken as stored.
        case qimage::kArgb32Premultiplied: return format::kArgb8888;
        default: return std::nullopt;
    }
}

void ConvertFrame(Image& image, std::uint32_t f, bool yInverted, const std::uint8_t* pixels, std::size_t stride, int width,
                  int height) {
    if (!Readable(f)) {
        char text[64];
        std::snprintf(text, sizeof text, "pixel format 0x%08x not supported", static_cast<unsigned>(f));
        throw Error(messages::ScreenCopyFailed(text));
    }
    // Every pixel is written below: no need to start white when the size stays.
    if (image.BitsPerPixel() != 24 || image.Width() != width || image.Height() != height) {
        image.SetBitsPerPixel(24);
        image.SetWidth(width);
        image.SetHeight(height);
    }
    for (int y = 0; y < height; ++y) {
        // An inverted buffer starts with the bottom row, while Row(y) counts from the top: at
        // height 3, y = 0 reads row 2.
        const int from = yInverted ? height - 1 - y : y;
        ConvertRow(f, pixels + static_cast<std::size_t>(from) * stride, image.Row(y), width);
    }
}

void ConvertQImage(Image& image, std::uint32_t qimageFormat, const std::uint8_t* pixels, std::size_t size,
                   std::size_t stride, int width, int height) {
    const std::optional<std::uint32_t> f = FormatOfQImage(qimageFormat);
    if (!f) throw Error(messages::ScreenCopyFailed("image format " + std::to_string(qimageFormat) + " not supported"));
    // The signs are tested before the casts to size_t. Dividing the size avoids a product of
    // stride and height that could overflow: 50 rows of 400 bytes need 20000, and 19999 / 50 = 399
    // is refused.
    const bool fits = width >= 0 && height >= 0 && stride >= 4 * static_cast<std::size_t>(width) &&
                      (height == 0 || stride <= size / static_cast<std::size_t>(height));
    if (!fits)
        throw Error(messages::ScreenCopyFailed(std::to_string(size) + " bytes for " + std::to_string(width) + "x" +
                                               std::to_string(height) + " pixels in rows of " + std::to_string(stride)));
    ConvertFrame(image, *f, false, pixels, stride, width, height);
}

Transform TransformOf(int value) {
    return value >= 0 && value <= 7 ? static_cast<Transform>(value) : Transform::Normal;
}

Size SeenSize(Size buffer, Transform t) { return Turned(t) ? Size{buffer.height, buffer.width} : buffer; }

Point BufferPixel(Point seen, Size buffer, Transform t) {
    const int w = buffer.width, h = buffer.height;
    // Relies on the numbering of Transform: the low two bits count quarter turns, and 4 and above
    // are mirrored.
    const int t0 = static_cast<int>(t);
    // A mirrored transform mirrors the seen picture across, then turns.
    if (t0 >= 4) seen.x = SeenSize(buffer, t).width - 1 - seen.x;
    const int x = seen.x, y = seen.y;
    switch (t0 & 3) {
    // For a 4x3 buffer the seen picture is 3x4: seen (0, 0) comes from (0, 2), and seen (2, 3)
    // from (3, 0).
    case 1: return Point{y, h - 1 - x};
    case 2: return Point{w - 1 - x, h - 1 - y};
    case 3: return Point{w - 1 - y, x};
    default: return Point{x, y};
    }
}

// `buffer` must have 24 bits, as ConvertFrame leaves it, because pixels are copied as 3 bytes
// without a look at its depth. `seen` must be a different image, since it is resized before the
// first pixel is read.
void ToSeen(const Image& buffer, Transform t, Image& seen) {
    const Size in{buffer.Width(), buffer.Height()};
    const Size out = SeenSize(in, t);
    seen.SetBitsPerPixel(24);
    seen.SetWidth(out.width);
    seen.SetHeight(out.height);
    for (int y = 0; y < out.height; ++y) {
        std::uint8_t* to = seen.Row(y);
        for (int x = 0; x < out.width; ++x) {
            const Point from = BufferPixel(Point{x, y}, in, t);
            std::memcpy(to + 3 * static_cast<std::size_t>(x), buffer.Row(from.y) + 3 * static_cast<std::size_t>(from.x), 3);
        }
    }
}

Rect LogicalToPicture(const Rect& rect, Size logical, Size picture) {
    // Without a logical size there is no scale, and the divisions below would be by zero.
    if (logical.width <= 0 || logical.height <= 0) return rect;
    // In 64 bits: coordinates times picture sizes overflow 32.
    const auto edge = [](std::int64_t at, std::int64_t pixels, std::int64_t units) {
        // The nearest pixel edge, halves away from the origin.
        const std::int64_t nearest = ((at < 0 ? -at : at) * 2 * pixels + units) / (2 * units);
        return at < 0 ? -nearest : nearest;
    };
    const auto length = [](std::int64_t size, std::int64_t pixels, std::int64_t units) {
        // Lengths round down and are added to the rounded left or top edge, so rectangles of equal
        // size stay equal wherever they lie. At 3 pixels per 2 units, 0..3 becomes 0..4, though
        // edge 3 alone would round to 5.
        return size > 0 ? size * pixels / units : 0;
    };
    const std::int64_t left = edge(rect.left, picture.width, logical.width);
    const std::int64_t top = edge(rect.top, picture.height, logical.height);
    // Widened before subtracting, as the distance between two 32-bit edges may not fit in 32 bits.
    const std::int64_t width = length(std::int64_t{rect.right} - rect.left, picture.width, logical.width);
    const std::int64_t height = length(std::int64_t{rect.bottom} - rect.top, picture.height, logical.height);
    const auto clamp = [](std::int64_t v) {
        return static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    return Rect{clamp(left), clamp(top), clamp(left + width), clamp(top + height)};
}

}  // namespace vtrl::output
