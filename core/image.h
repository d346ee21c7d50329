#pragma once
// An in-memory raster laid out as a bottom-up device-independent bitmap, so
// that the BMP writer and the platform's blits take its rows as they are.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vtrl {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb& lhs, const Rgb& rhs) { return lhs.r == rhs.r && lhs.g == rhs.g && lhs.b == rhs.b; }
    friend bool operator!=(const Rgb& lhs, const Rgb& rhs) { return !(lhs == rhs); }
};

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Rect& a, const Rect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

// Rows of pixels read where they lie, in an Image or in a screen copy's own
// buffer; the same formats as Image, where 32 bits are blue, green, red and a
// byte that is never read.
struct ImageView {
    const std::uint8_t* top = nullptr;  // the top row of the picture
    std::ptrdiff_t step = 0;            // from a row to the one below it; negative for bottom-up rows
    int width = 0;
    int height = 0;
    int bitsPerPixel = 24;
    const std::vector<Rgb>* palette = nullptr;  // for 16 bits and fewer; none is an empty one
    bool Empty() const { return width <= 0 || height <= 0; }
    const std::uint8_t* Row(int y) const { return top + step * y; }
};

class Image {
public:
    // Supported depths: 1, 4, 8 (palette indexes), 16 (5-5-5), 24 and 32 (blue first).
    explicit Image(int bitsPerPixel = 24);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    Image(Image&& other) noexcept;
    Image& operator=(Image&&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bpp_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }

    // Each of these leaves a newly sized image white; a negative size counts as 0.
    void SetBitsPerPixel(int bitsPerPixel);
    void SetWidth(int width);
    void SetHeight(int height);

    const std::vector<Rgb>& Palette() const { return palette_; }
    void SetPalette(const std::vector<Rgb>& palette);

    // Bytes per stored row, padded with zeros to a multiple of 4.
    std::size_t Stride() const { return stride_; }
    // Raises OutOfMemory when the row does not fit in a size_t (a 32-bit build's).
    static std::size_t StrideFor(int width, int bitsPerPixel);
    // Rows as stored: the bottom row of the picture first.
    const std::uint8_t* Bits() const { return bits_.data(); }
    std::uint8_t* Bits() { return bits_.data(); }
    std::size_t BitsSize() const { return bits_.size(); }
    // Row y counted from the top of the picture.
    const std::uint8_t* Row(int y) const { return bits_.data() + RowOffset(y); }
    std::uint8_t* Row(int y) { return bits_.data() + RowOffset(y); }

    // Its rows in place, valid while the image keeps its size.
    ImageView View() const;

    Rgb Pixel(int x, int y) const;
    void SetPixel(int x, int y, Rgb colour);

    // Lets tests see when images are made and freed.
    using LifetimeHook = void (*)(const Image* image, bool created);
    static void SetLifetimeHook(LifetimeHook hook);

private:
    std::size_t RowOffset(int y) const { return static_cast<std::size_t>(height_ - 1 - y) * stride_; }
    void Reallocate();
    friend class PixelCodec;

    int width_ = 0;
    int height_ = 0;
    int bpp_ = 24;
    std::size_t stride_ = 0;
    std::vector<Rgb> palette_;
    std::vector<std::uint8_t> bits_;
};

// A byte count computed in 64 bits, narrowed to size_t; OutOfMemory when it
// exceeds the limit (by default what size_t holds, 4 GiB - 1 on 32-bit Windows).
std::size_t NarrowSize(std::uint64_t bytes, std::uint64_t limit = static_cast<std::uint64_t>(SIZE_MAX));

// Reads and writes single pixels of one image's format; for ≤ 8 bits it maps
// colours to the nearest palette entry through a cached table.
class PixelCodec {
public:
    explicit PixelCodec(const Image& image);
    PixelCodec(int bitsPerPixel, const std::vector<Rgb>* palette);
    Rgb Get(const std::uint8_t* row, int x) const;
    void Put(std::uint8_t* row, int x, Rgb colour) const;

private:
    std::uint32_t NearestIndex(Rgb colour) const;
    int bpp_;
    const std::vector<Rgb>* palette_;
    mutable std::vector<std::int16_t> nearest_;  // indexed by 15-bit colour, -1 = unknown
};

// Copies src rectangle s of one image onto rectangle d of another, scaling
// where the sizes differ. Only pixels that lie inside the source are taken;
// destination pixels without a source pixel keep their value.
// A 32-bit destination gets 0 in its unused byte.
void StretchCopy(const ImageView& src, const Rect& s, Image& dst, const Rect& d);
void StretchCopy(const Image& src, const Rect& s, Image& dst, const Rect& d);

// The view's rows into `image`, sized to it, at its depth, palette included.
void CopyView(const ImageView& view, Image& image);

}  // namespace vtrl
