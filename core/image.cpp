/*
 * Keeps a picture as one block of bottom-up rows, each padded to a multiple of four bytes, and
 * reads, writes, copies and scales pixels at 1 to 32 bits. Setting a size, a new depth or the
 * palette of an indexed image goes through Reallocate, which replaces the pixels with white, so
 * the format is settled before anything is drawn. Views lend the rows without copying them, and
 * both copying routines read from views. PixelCodec translates between stored pixels and Rgb,
 * which is how different depths meet.
 */
#include "core/image.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "core/error.h"
#include "core/messages.h"

namespace vtrl {
namespace {

// Shared by the whole process and null when nobody listens. An image built before the hook is set
// reports only its destruction.
Image::LifetimeHook g_lifetimeHook = nullptr;

bool IsSupportedDepth(int bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

}  // namespace

// An unsupported depth falls back to 24 bits. No pixels exist until both width and height have
// been set above zero.
Image::Image(int bitsPerPixel) : bpp_(IsSupportedDepth(bitsPerPixel) ? bitsPerPixel : 24) {
    if (g_lifetimeHook) g_lifetimeHook(this, true);
}

Image::Image(Image&& other) noexcept
    : width_(other.width_), height_(other.height_), bpp_(other.bpp_), stride_(other.stride_),
      palette_(std::move(other.palette_)), bits_(std::move(other.bits_)) {
    // The source is left as a valid empty image. It still reports its own destruction later, so
    // the hook's births and deaths stay balanced.
    other.width_ = other.height_ = 0;
    other.stride_ = 0;
    if (g_lifetimeHook) g_lifetimeHook(this, true);
}

Image::~Image() {
    if (g_lifetimeHook) g_lifetimeHook(this, false);
}

void Image::SetLifetimeHook(LifetimeHook hook) { g_lifetimeHook = hook; }

std::size_t NarrowSize(std::uint64_t bytes, std::uint64_t limit) {
    // The second test matters where size_t has 32 bits: the cast would otherwise cut a large count
    // down to a small, plausible one.
    if (bytes > limit || bytes > static_cast<std::uint64_t>(SIZE_MAX)) throw Error(messages::OutOfMemory());
    return static_cast<std::size_t>(bytes);
}

std::size_t Image::StrideFor(int width, int bitsPerPixel) {
    // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes. Negative arguments count as 0.
    const std::uint64_t bits = static_cast<std::uint64_t>(std::max(width, 0)) * static_cast<std::uint64_t>(std::max(bitsPerPixel, 0));
    return NarrowSize((bits + 31) / 32 * 4);
}

void Image::SetBitsPerPixel(int bitsPerPixel) {
    if (!IsSupportedDepth(bitsPerPixel)) bitsPerPixel = 24;
    // The same depth keeps the pixels, whereas setting the same width or height again still
    // whitens them.
    if (bitsPerPixel == bpp_) return;
    bpp_ = bitsPerPixel;
    Reallocate();
}

void Image::SetWidth(int width) {
    width_ = std::max(width, 0);
    Reallocate();
}

void Image::SetHeight(int height) {
    height_ = std::max(height, 0);
    Reallocate();
}

void Image::SetPalette(const std::vector<Rgb>& palette) {
    palette_ = palette;
    // Above 8 bits the palette is only stored and the pixels stay as they are.
    if (bpp_ <= 8) Reallocate();  // indexes change meaning: start white again
}

void Image::Reallocate() {
    // A size that cannot be had leaves the image empty, whatever failed.
    const auto fail = [this] {
        width_ = height_ = 0;
        stride_ = 0;
        bits_.clear();
        throw Error(messages::OutOfMemory());
    };
    // A fail() inside this block throws into the Error handler below, which calls it again; that
    // second throw is the one that leaves the function.
    try {
        const std::size_t stride = StrideFor(width_, bpp_);
        // No allocation beyond half the address space can succeed; the
        // division keeps the product itself from wrapping.
        const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max() / 2);
        if (height_ > 0 && static_cast<std::uint64_t>(stride) > limit / static_cast<std::uint64_t>(height_)) fail();
        const std::size_t size = NarrowSize(static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height_), limit);
        // Set only once the size is known to be acceptable. With a height of 0 the stride is kept
        // although there are no pixels.
        stride_ = stride;
        bits_.assign(size, 0);
    } catch (const Error&) {
        fail();
    } catch (const std::bad_alloc&) {
        fail();
    }
    if (bits_.empty()) return;
    if (bpp_ == 24) {
        // White rows with zero padding.
        const std::size_t used = static_cast<std::size_t>(width_) * 3;
        for (int y = 0; y < height_; ++y) std::memset(bits_.data() + static_cast<std::size_t>(y) * stride_, 0xFF, used);
        return;
    }
    // White is whatever the codec makes of it at this depth: the nearest palette entry, or the
    // highest index without a palette. One row is encoded and then copied to the others.
    PixelCodec codec(*this);
    std::uint8_t* first = bits_.data();
    for (int x = 0; x < width_; ++x) codec.Put(first, x, Rgb{255, 255, 255});
    for (int y = 1; y < height_; ++y) std::memcpy(first + static_cast<std::size_t>(y) * stride_, first, stride_);
}

ImageView Image::View() const {
    ImageView view;
    view.width = width_;
    view.height = height_;
    view.bitsPerPixel = bpp_;
    view.palette = &palette_;
    if (Empty()) return view;
    view.top = Row(0);
    // Row 0 lies last in memory, so going down the picture means stepping backwards. The view
    // borrows pixels and palette, and a later Reallocate or the image's end leaves it dangling.
    view.step = -static_cast<std::ptrdiff_t>(stride_);
    return view;
}

void CopyView(const ImageView& view, Image& image) {
    // The view must not look into this same image, because the setters overwrite its pixels before
    // they are copied. Without a palette in the view, the image keeps its own.
    image.SetBitsPerPixel(view.bitsPerPixel);
    if (view.palette) image.SetPalette(*view.palette);
    image.SetWidth(view.width);
    image.SetHeight(view.height);
    // Whole bytes that hold pixels: 10 pixels of 1 bit take (10 + 7) / 8 = 2. The padding is left
    // as Reallocate made it, and the view need not have any.
    const std::size_t used = (static_cast<std::size_t>(image.Width()) * static_cast<std::size_t>(image.BitsPerPixel()) + 7) / 8;
    for (int y = 0; y < image.Height(); ++y) std::memcpy(image.Row(y), view.Row(y), used);
}

Rgb Image::Pixel(int x, int y) const { return PixelCodec(*this).Get(Row(y), x); }

// Each call builds a new codec, whose table of nearest colours starts empty; loops over many
// pixels do better with one codec of their own.
void Image::SetPixel(int x, int y, Rgb colour) { PixelCodec(*this).Put(Row(y), x, colour); }

namespace {
const std::vector<Rgb> kNoPalette;
}  // namespace

// Only the palette's address is kept, so the image must outlive the codec.
PixelCodec::PixelCodec(const Image& image) : bpp_(image.bpp_), palette_(&image.palette_) {}
PixelCodec::PixelCodec(int bitsPerPixel, const std::vector<Rgb>* palette)
    : bpp_(bitsPerPixel), palette_(palette ? palette : &kNoPalette) {}

Rgb PixelCodec::Get(const std::uint8_t* row, int x) const {
    switch (bpp_) {
    case 32: {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
        return Rgb{p[2], p[1], p[0]};
    }
    case 24: {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
        return Rgb{p[2], p[1], p[0]};
    }
    case 16: {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 2;
        const unsigned w = static_cast<unsigned>(p[0] | (p[1] << 8));
        // Repeats the top bits at the bottom so that the range is filled: 31 gives 248 | 7 = 255,
        // 16 gives 128 | 4 = 132, and 0 stays 0.
        auto expand = [](unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); };
        return Rgb{expand((w >> 10) & 31), expand((w >> 5) & 31), expand(w & 31)};
    }
    default: {
        const int perByte = 8 / bpp_;
        const std::uint8_t byte = row[x / perByte];
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0.
        const int shift = 8 - bpp_ * (x % perByte + 1);
        const unsigned index = (byte >> shift) & ((1u << bpp_) - 1);
        // Pixel data may hold an index beyond a short palette; it reads as a default Rgb instead
        // of running past the end.
        if (index < palette_->size()) return (*palette_)[index];
        return Rgb{};
    }
    }
}

void PixelCodec::Put(std::uint8_t* row, int x, Rgb c) const {
    switch (bpp_) {
    case 32: {
        std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        p[3] = 0;
        return;
    }
    case 24: {
        std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        return;
    }
    case 16: {
        std::uint8_t* p = row + static_cast<std::size_t>(x) * 2;
        const unsigned w = (static_cast<unsigned>(c.r >> 3) << 10) | (static_cast<unsigned>(c.g >> 3) << 5) | (c.b >> 3u);
        p[0] = static_cast<std::uint8_t>(w & 0xFF);
        p[1] = static_cast<std::uint8_t>(w >> 8);
        return;
    }
    default: {
        const int perByte = 8 / bpp_;
        const int shift = 8 - bpp_ * (x % perByte + 1);
        const unsigned mask = ((1u << bpp_) - 1) << shift;
        std::uint8_t& byte = row[x / perByte];
        // Only this pixel's bits change, since the byte may hold its neighbours too.
        byte = static_cast<std::uint8_t>((byte & ~mask) | ((NearestIndex(c) << shift) & mask));
        return;
    }
    }
}

std::uint32_t PixelCodec::NearestIndex(Rgb c) const {
    const std::vector<Rgb>& pal = *palette_;
    // Entries that the depth cannot address are left out: at 4 bits, only the first 16 count.
    const std::size_t limit = std::min<std::size_t>(pal.size(), std::size_t{1} << bpp_);
    if (limit == 0) {
        // No palette: a plain grey scale over the available indexes.
        const unsigned levels = (1u << bpp_) - 1;
        const unsigned lum = (c.r * 30u + c.g * 59u + c.b * 11u) / 100u;
        // Adding 127 rounds to the nearest level. Pure red has a lum of 76, which at 4 bits gives
        // (1140 + 127) / 255 = 4; at 1 bit, index 1 starts at a lum of 128.
        return (lum * levels + 127) / 255;
    }
    // One slot for each colour cut to 5 bits a channel, with -1 for not searched yet. Colours that
    // share a slot get the index found for the first of them, and the entries hold only while the
    // palette stays unchanged.
    if (nearest_.empty()) nearest_.assign(32768, -1);
    const std::size_t key = (static_cast<std::size_t>(c.r >> 3) << 10) | (static_cast<std::size_t>(c.g >> 3) << 5) | (c.b >> 3u);
    if (nearest_[key] >= 0) return static_cast<std::uint32_t>(nearest_[key]);
    std::uint32_t best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (std::size_t i = 0; i < limit; ++i) {
        const long dr = long{pal[i].r} - c.r, dg = long{pal[i].g} - c.g, db = long{pal[i].b} - c.b;
        const long d = dr * dr + dg * dg + db * db;
        // On a tie the lower index wins.
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<std::uint32_t>(i);
        }
    }
    nearest_[key] = static_cast<std::int16_t>(best);
    return best;
}

void StretchCopy(const Image& src, const Rect& s, Image& dst, const Rect& d) { StretchCopy(src.View(), s, dst, d); }

void StretchCopy(const ImageView& src, const Rect& s, Image& dst, const Rect& d) {
    // Computed in 64 bits because the difference of two int edges can exceed an int. An empty or
    // reversed rectangle leaves the destination untouched.
    const std::int64_t sw = std::int64_t{s.right} - s.left, sh = std::int64_t{s.bottom} - s.top;
    const std::int64_t dw = std::int64_t{d.right} - d.left, dh = std::int64_t{d.bottom} - d.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || src.Empty() || dst.Empty()) return;

    const std::int64_t x0 = std::max<std::int64_t>(d.left, 0), x1 = std::min<std::int64_t>(d.right, dst.Width());
    const std::int64_t y0 = std::max<std::int64_t>(d.top, 0), y1 = std::min<std::int64_t>(d.bottom, dst.Height());
    if (x0 >= x1 || y0 >= y1) return;

    // The source pixel under the centre of each destination column (so a squeeze
    // keeps both edge columns), or -1 when it lies outside the source.
    std::vector<int> column(static_cast<std::size_t>(x1 - x0));
    for (std::int64_t x = x0; x < x1; ++x) {
        // Counted from the unclipped left edge, so clipping does not shift the picture. Stretching
        // 2 columns to 4 gives 1*2/8 = 0, 3*2/8 = 0, 5*2/8 = 1 and 7*2/8 = 1.
        const std::int64_t sx = s.left + ((x - d.left) * 2 + 1) * sw / (2 * dw);
        column[static_cast<std::size_t>(x - x0)] = (sx >= 0 && sx < src.width) ? static_cast<int>(sx) : -1;
    }

    // Made once for the whole copy, so the nearest colours found for one row serve the later ones.
    const PixelCodec in(src.bitsPerPixel, src.palette);
    const PixelCodec out(dst);
    // Indexed pixels always go through Rgb, since equal depths may still have different palettes
    // and pixels may share a byte.
    const bool sameFormat = src.bitsPerPixel == dst.BitsPerPixel() && src.bitsPerPixel >= 16;
    const std::size_t pixelBytes = static_cast<std::size_t>(src.bitsPerPixel / 8);
    // A 32-bit source's unused byte is not copied: the destination's stays 0.
    const std::size_t copied = src.bitsPerPixel == 32 ? 3 : pixelBytes;
    for (std::int64_t y = y0; y < y1; ++y) {
        const std::int64_t sy = s.top + ((y - d.top) * 2 + 1) * sh / (2 * dh);
        // Destination pixels with no source under them keep what they had.
        if (sy < 0 || sy >= src.height) continue;
        const std::uint8_t* from = src.Row(static_cast<int>(sy));
        std::uint8_t* to = dst.Row(static_cast<int>(y));
        for (std::int64_t x = x0; x < x1; ++x) {
            const int sx = column[static_cast<std::size_t>(x - x0)];
            if (sx < 0) continue;
            if (sameFormat)
                std::memcpy(to + static_cast<std::size_t>(x) * pixelBytes, from + static_cast<std::size_t>(sx) * pixelBytes, copied);
            else
                out.Put(to, static_cast<int>(x), in.Get(from, sx));
        }
    }
}

}  // namespace vtrl
