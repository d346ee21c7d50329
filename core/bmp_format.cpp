/*
 * Writes the bytes that precede the pixel rows in a BMP file: file header, info header, colour
 * table. The fields are appended strictly in file order, so moving one Put call shifts everything
 * after it. ColourTableEntries feeds both the offset to the pixels and the loop that writes the
 * table, which keeps the two in agreement.
 */
#include "core/bmp_format.h"

#include <algorithm>

namespace vtrl {
namespace {

// Low byte first, as the format requires; bits above the sixteenth are dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::uint32_t ColourTableEntries(int bpp, const std::vector<Rgb>& palette) {
    if (bpp >= 24) return 0;
    if (bpp <= 8) return 1u << bpp;  // one entry per possible pixel value
    // Between 9 and 23 bits the pixels don't index the table, so its length follows the palette,
    // up to 256.
    return static_cast<std::uint32_t>(std::min<std::size_t>(palette.size(), 256));
}

}  // namespace

std::uint32_t BmpColourTableEntries(const Image& image) { return ColourTableEntries(image.BitsPerPixel(), image.Palette()); }

std::vector<std::uint8_t> BmpHeaders(const Image& image) {
    return BmpHeaders(image.Width(), image.Height(), image.BitsPerPixel(), image.Palette());
}

std::vector<std::uint8_t> BmpHeaders(int width, int height, int bitsPerPixel, const std::vector<Rgb>& palette) {
    const std::uint32_t entries = ColourTableEntries(bitsPerPixel, palette);
    // With 4 bits per pixel this is 14 + 40 + 4 * 16 = 118.
    const std::uint32_t offBits = kBmpFileHeaderSize + kBmpInfoHeaderSize + 4 * entries;
    const std::uint32_t sizeImage = static_cast<std::uint32_t>(Image::StrideFor(width, bitsPerPixel) * static_cast<std::size_t>(height));

    std::vector<std::uint8_t> out;
    out.reserve(offBits);
    Put16(out, 0x4D42);  // "BM"
    Put32(out, offBits + sizeImage);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, offBits);

    Put32(out, kBmpInfoHeaderSize);
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height));  // positive: bottom-up
    Put16(out, 1);
    Put16(out, static_cast<std::uint32_t>(bitsPerPixel));
    Put32(out, 0);  // BI_RGB at every depth
    Put32(out, sizeImage);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, bitsPerPixel >= 24 ? 0 : entries);
    Put32(out, 0);

    for (std::uint32_t i = 0; i < entries; ++i) {
        // A short palette is filled up with default colours, since the table must reach offBits.
        const Rgb c = i < palette.size() ? palette[i] : Rgb{};
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    return out;
}

}  // namespace vtrl
