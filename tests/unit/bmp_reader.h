#pragma once
// Reads back the BMP files the program writes, for checks in tests.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/image.h"

namespace vtrl::test {

inline std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16)) | (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}
inline std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

struct BmpView {
    explicit BmpView(const std::vector<std::uint8_t>& bytes) : b(bytes) {}
    int Width() const { return static_cast<int>(Le32(b, 18)); }
    int Height() const { return static_cast<int>(Le32(b, 22)); }
    int Bpp() const { return Le16(b, 28); }
    std::size_t Stride() const { return Image::StrideFor(Width(), Bpp()); }
    // Pixel of a 24- or 32-bit file, y counted from the top of the picture.
    Rgb Pixel(int x, int y) const {
        const std::size_t row = Le32(b, 10) + static_cast<std::size_t>(Height() - 1 - y) * Stride();
        const std::size_t at = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(Bpp() / 8);
        return Rgb{b.at(at + 2), b.at(at + 1), b.at(at)};
    }
    const std::vector<std::uint8_t>& b;
};

}  // namespace vtrl::test
