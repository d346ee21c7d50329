#pragma once
// How the copy of an output that a compositor hands over becomes the picture a
// person sees on it: the pixel formats read, the output's rotation or mirror
// undone, and where a rectangle of the output's logical coordinates lies in
// that picture. Leaves out the compositor's protocol and other outputs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/image.h"

namespace vtrl::output {

// Pixel formats, numbered as wl_shm numbers them (DRM four-character codes
// but for the first two).
namespace format {
constexpr std::uint32_t Code(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b) << 8 | static_cast<std::uint32_t>(c) << 16 |
           static_cast<std::uint32_t>(d) << 24;
}
constexpr std::uint32_t kArgb8888 = 0, kXrgb8888 = 1;
constexpr std::uint32_t kXbgr8888 = Code('X', 'B', '2', '4'), kAbgr8888 = Code('A', 'B', '2', '4');
constexpr std::uint32_t kXrgb2101010 = Code('X', 'R', '3', '0'), kArgb2101010 = Code('A', 'R', '3', '0');
constexpr std::uint32_t kXbgr2101010 = Code('X', 'B', '3', '0'), kAbgr2101010 = Code('A', 'B', '3', '0');
}  // namespace format

// The most bytes a compositor's picture of one output may take: more than
// any output's pixels, and what a 32-bit size and a wl_shm pool's hold.
inline constexpr std::uint64_t kMaxPictureBytes = INT32_MAX;

// Whether ConvertRow reads `format`, and whether it does so without loss
// (8 bits a channel).
bool Readable(std::uint32_t format);
bool Lossless(std::uint32_t format);
// Which of the offered formats to take: the first read without loss, else
// the first read at all; nothing when none is.
std::optional<std::size_t> ChooseFormat(const std::vector<std::uint32_t>& offered);

// One row of `width` 32-bit pixels in `format` as 24-bit blue-green-red.
// Ten-bit channels keep their top eight bits, as pixman (and so grim)
// converts them. False for a format not Readable.
bool ConvertRow(std::uint32_t format, const std::uint8_t* in, std::uint8_t* out, int width);

// A raw picture as Qt's QImage numbers its format (KWin's screenshots): the
// pixel format that reads it, nothing for one the program does not read.
// QImage's 32-bit formats hold the same little-endian B, G, R, A bytes as
// wl_shm's; premultiplied alpha is dropped as it is for a compositor's
// buffers (also premultiplied): a screen is opaque, and where a pixel is not,
// the picture is what shows over black.
namespace qimage {
constexpr std::uint32_t kRgb32 = 4, kArgb32 = 5, kArgb32Premultiplied = 6;
}  // namespace qimage
std::optional<std::uint32_t> FormatOfQImage(std::uint32_t qimageFormat);
// A raw picture of `size` bytes in QImage's `qimageFormat`, top row first,
// into `image` as ConvertFrame does. Raises Error(ScreenCopyFailed) for a
// format not read, and for rows that do not fit the bytes handed over.
void ConvertQImage(Image& image, std::uint32_t qimageFormat, const std::uint8_t* pixels, std::size_t size,
                   std::size_t stride, int width, int height);

// A whole frame (rows `stride` bytes apart, bottom row first when
// `yInverted`) into `image`, sized to the frame (its memory kept when the
// size stays). Raises Error(ScreenCopyFailed) for a format not Readable.
void ConvertFrame(Image& image, std::uint32_t format, bool yInverted, const std::uint8_t* pixels, std::size_t stride,
                  int width, int height);

// An output's transform, numbered as wl_output numbers it: turned 0, 90, 180
// or 270 degrees, then the same mirrored.
enum class Transform : int { Normal, R90, R180, R270, Flipped, Flipped90, Flipped180, Flipped270 };
// The transform of wl_output's number; Normal for a number it does not know.
Transform TransformOf(int value);

struct Size {
    int width = 0, height = 0;
    friend bool operator==(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }
};
struct Point {
    int x = 0, y = 0;
    friend bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
};

// The size of the picture a person sees of a buffer of `buffer`'s size.
Size SeenSize(Size buffer, Transform transform);
// The buffer's pixel that shows at `seen` in the picture a person sees.
Point BufferPixel(Point seen, Size buffer, Transform transform);
// `buffer` as a person sees it, into `seen` (24-bit, sized anew).
void ToSeen(const Image& buffer, Transform transform, Image& seen);

// A rectangle of an output's logical coordinates (relative to its top left)
// as pixels of the picture a person sees of it, `logical` the output's
// logical size and `picture` that picture's size, both as seen. The scale
// is the picture's size over the logical one on each axis (on a fractional
// output the compositor's integer scale says 2 for 1.5). As grim cuts it:
// the edge at the nearest pixel, the size rounded down.
Rect LogicalToPicture(const Rect& rect, Size logical, Size picture);

}  // namespace vtrl::output
