#pragma once
// The Windows bitmap file layout: headers and colour table for an image whose
// stored rows (bottom-up, padded to 4 bytes) follow unchanged.
#include <cstdint>
#include <vector>

#include "core/image.h"

namespace vtrl {

inline constexpr std::uint32_t kBmpFileHeaderSize = 14;
inline constexpr std::uint32_t kBmpInfoHeaderSize = 40;

// Number of colour-table entries written for this image.
std::uint32_t BmpColourTableEntries(const Image& image);

// File header, info header and colour table; the pixel rows are Image::Bits().
std::vector<std::uint8_t> BmpHeaders(const Image& image);
// The same for a picture of that size and depth, with the palette below 24 bits.
std::vector<std::uint8_t> BmpHeaders(int width, int height, int bitsPerPixel, const std::vector<Rgb>& palette);

}  // namespace vtrl
