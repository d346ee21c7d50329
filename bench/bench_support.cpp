/*
 * Paints a synthetic desktop into a 24-bit image and wraps POSIX file calls for timing how it is
 * saved. The picture is built back to front through one clipping canvas, and text, line lengths
 * and bar heights draw from a single random sequence, so the order of the drawing calls is part of
 * the result: an added, dropped or moved draw changes everything painted after it. The file half
 * offers a writer that continues after partial writes, a single-write variant and a temporary
 * folder that cleans up after itself.
 */
#include "bench/bench_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/error.h"

namespace vtrl::bench {
namespace {

// --- picture --------------------------------------------------------------

// xorshift32: a fixed sequence, so every run encodes the same picture.
class Random {
public:
    // The seed must not be zero: shifts and xors of zero give zero, so the sequence would never
    // leave it.
    explicit Random(std::uint32_t seed) : state_(seed) {}
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Gives 0 to limit - 1; limit must be above zero, as it is the divisor.
    int Below(int limit) { return static_cast<int>(Next() % static_cast<std::uint32_t>(limit)); }

private:
    std::uint32_t state_;
};

// Integer blend: num 0 gives a, num equal to den gives b. Mix(30, 6, 1, 2) is 30 + (-24) * 1 / 2 =
// 18. The lower bound of 1 on den keeps a one-pixel-wide gradient from dividing by zero.
std::uint8_t Mix(std::uint8_t a, std::uint8_t b, int num, int den) {
    return static_cast<std::uint8_t>(a + (static_cast<int>(b) - a) * num / std::max(den, 1));
}

class Canvas {
public:
    explicit Canvas(Image& image) : image_(image) {}

    // Every drawing call ends here, so this one bounds check lets callers pass rectangles that
    // reach outside the image. Pixels are three bytes, stored blue, green, red.
    void Put(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= image_.Width() || y >= image_.Height()) return;
        std::uint8_t* p = image_.Row(y) + static_cast<std::size_t>(x) * 3;
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    }

    // Right and bottom are exclusive; a rectangle with right <= left or bottom <= top paints
    // nothing.
    void Fill(int left, int top, int right, int bottom, Rgb c) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) Put(x, y, c);
    }

    void Frame(int left, int top, int right, int bottom, Rgb c) {
        Fill(left, top, right, top + 1, c);
        Fill(left, bottom - 1, right, bottom, c);
        Fill(left, top, left + 1, bottom, c);
        Fill(right - 1, top, right, bottom, c);
    }

    // Left to right from one colour to the other.
    void HorizontalGradient(int left, int top, int right, int bottom, Rgb from, Rgb to) {
        for (int x = left; x < right; ++x) {
            // Dividing by the width less one makes the last column exactly the end colour.
            const int n = x - left, d = right - left - 1;
            Fill(x, top, x + 1, bottom, Rgb{Mix(from.r, to.r, n, d), Mix(from.g, to.g, n, d), Mix(from.b, to.b, n, d)});
        }
    }

    // Words of 5x8 glyphs in 7-pixel cells from x to the right edge, as one line of text.
    void Text(int x, int y, int right, Rgb colour, Random& random) {
        // A glyph is drawn only if its whole cell fits: from x 0 to right 20 there is room for
        // two, as a third would end at 21. The width therefore decides how many random numbers are
        // used up.
        while (x + 7 <= right) {
            const int letters = 2 + random.Below(8);
            for (int i = 0; i < letters && x + 7 <= right; ++i, x += 7) Glyph(x, y, random.Next(), colour);
            x += 7;  // space between words
        }
    }

private:
    // A glyph-like stroke pattern: five bits of the seed per row.
    void Glyph(int x, int y, std::uint32_t seed, Rgb colour) {
        for (int row = 0; row < 8; ++row) {
            // The shift grows by 3 per row while 5 bits are read, so each row shares two bits with
            // the next.
            const unsigned bits = (seed >> (row * 3 % 29)) & 0x1Fu;
            for (int col = 0; col < 5; ++col)
                if (bits & (1u << col)) Put(x + col, y + row, colour);
        }
    }

    Image& image_;
};

struct Window {
    int left, top, right, bottom;
    bool active;
};

void DrawWindow(Canvas& canvas, const Window& w, Random& random) {
    const Rgb black{0, 0, 0}, white{255, 255, 255}, face{240, 240, 240}, link{0, 90, 200};
    canvas.Fill(w.left, w.top, w.right, w.bottom, face);
    canvas.Frame(w.left, w.top, w.right, w.bottom, Rgb{100, 100, 100});

    const int titleBottom = w.top + 24;
    if (w.active)
        canvas.HorizontalGradient(w.left + 1, w.top + 1, w.right - 1, titleBottom, Rgb{0, 60, 140}, Rgb{90, 150, 220});
    else
        canvas.Fill(w.left + 1, w.top + 1, w.right - 1, titleBottom, Rgb{190, 190, 195});
    // The title stops 70 pixels short of the right edge because the caption buttons begin at 66.
    canvas.Text(w.left + 8, w.top + 8, std::min(w.left + 300, w.right - 70), w.active ? white : Rgb{90, 90, 90}, random);
    for (int b = 0; b < 3; ++b)  // caption buttons
        canvas.Fill(w.right - 66 + b * 21, w.top + 5, w.right - 49 + b * 21, w.top + 20, b == 2 ? Rgb{200, 40, 40} : face);

    const int menuBottom = titleBottom + 20;
    canvas.Text(w.left + 8, titleBottom + 6, std::min(w.left + 260, w.right - 8), black, random);

    // Client area: a white document with text on the active window, a panel
    // with buttons and a bar chart on the other.
    const int left = w.left + 4, top = menuBottom + 2, right = w.right - 4, bottom = w.bottom - 4;
    if (w.active) {
        canvas.Fill(left, top, right, bottom, white);
        for (int y = top + 6; y + 10 <= bottom; y += 16) {
            if (random.Below(6) == 0) continue;  // paragraph break
            // Lines take 40 to 100 percent of the text width: with 400 pixels available, a draw of
            // 20 gives 60 percent, or 240.
            const int lineRight = left + 8 + (right - left - 16) * (40 + random.Below(61)) / 100;
            canvas.Text(left + 8, y, lineRight, random.Below(9) == 0 ? link : black, random);
        }
    } else {
        for (int i = 0; left + 10 + i * 90 + 80 <= right && i < 4; ++i) {
            const int bx = left + 10 + i * 90;
            canvas.Fill(bx, top + 10, bx + 80, top + 34, Rgb{225, 225, 225});
            canvas.Frame(bx, top + 10, bx + 80, top + 34, Rgb{120, 120, 120});
            canvas.Text(bx + 12, top + 18, bx + 70, black, random);
        }
        const Rgb bars[] = {{230, 120, 30}, {40, 160, 80}, {60, 110, 210}, {200, 50, 120}};
        const int base = bottom - 20, barWidth = 24;
        for (int i = 0, x = left + 20; x + barWidth <= right - 20; ++i, x += barWidth + 12) {
            // Bars reach 20 to 100 percent of the space left after 60 pixels are kept free for the
            // buttons above. In a window too low for that the height is zero or negative, and Fill
            // paints nothing.
            const int height = (base - top - 60) * (20 + random.Below(81)) / 100;
            canvas.Fill(x, base - height, x + barWidth, base, bars[i % 4]);
        }
        canvas.Fill(left + 10, base, right - 10, base + 1, black);
    }
}

// --- files ----------------------------------------------------------------

class PosixFile : public platform::File {
public:
    // Takes ownership of the descriptor, which the destructor closes; copying is disabled because
    // two owners would close it twice.
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    // Continues after a partial write and retries when a signal interrupts. Any other error ends
    // the loop, so a result below size is the caller's only sign of failure.
    std::size_t Write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, bytes + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    int fd_;
};

int CreateTruncated(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

Image MakeScreenPicture(int width, int height) {
    Image image(24);
    image.SetWidth(width);
    image.SetHeight(height);
    Canvas canvas(image);
    Random random(0x5EED1234u);

    // Desktop: a vertical gradient, slightly tilted so no two rows are alike.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // n stays below d even at the bottom right pixel. At 1920x1080, pixel (0, 540) has n =
            // 2160 and d = 6240, so red is 30 - 8 = 22.
            const int n = y * 4 + x, d = height * 4 + width;
            canvas.Put(x, y, Rgb{Mix(30, 6, n, d), Mix(100, 30, n, d), Mix(170, 70, n, d)});
        }

    const int taskbarTop = height - 40;
    // The inactive window goes first so that the active one covers their overlap: at width 1920
    // they share columns 1113 to 1266.
    DrawWindow(canvas, Window{width * 58 / 100, height * 18 / 100, width * 96 / 100, height * 70 / 100, false}, random);
    DrawWindow(canvas, Window{width * 4 / 100, height * 5 / 100, width * 66 / 100, height * 82 / 100, true}, random);

    canvas.Fill(0, taskbarTop, width, height, Rgb{45, 45, 52});
    canvas.Fill(0, taskbarTop, width, taskbarTop + 1, Rgb{90, 90, 100});
    const Rgb icons[] = {{0, 120, 215}, {255, 185, 0}, {16, 124, 16}, {232, 17, 35}, {180, 180, 180}};
    for (int i = 0; i < 8; ++i) canvas.Fill(60 + i * 48, taskbarTop + 8, 60 + i * 48 + 24, taskbarTop + 32, icons[i % 5]);
    canvas.Text(width - 90, taskbarTop + 16, width - 10, Rgb{255, 255, 255}, random);
    return image;
}

std::string PosixPath(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::unique_ptr<platform::File> PosixFileSystem::CreateAlways(const std::string& path) {
    const int fd = CreateTruncated(PosixPath(path));
    if (fd < 0) return nullptr;  // the caller composes the error
    return std::make_unique<PosixFile>(fd);
}

// O_EXCL makes the existence check and the creation one step, so an existing file is never
// truncated. The flag is true only when the name is taken, which separates that case from other
// failures.
platform::FileSystem::NewFile PosixFileSystem::CreateNew(const std::string& path) {
    const int fd = ::open(PosixPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return NewFile{nullptr, errno == EEXIST};
    return NewFile{std::make_unique<PosixFile>(fd), false};
}

// The path is used as given, without turning backslashes into separators. An interrupted or
// partial write is not retried, and the truncated file stays behind.
bool WriteFileOnce(const std::string& path, const void* data, std::size_t size) {
    const int fd = CreateTruncated(path);
    if (fd < 0) return false;
    const ssize_t n = ::write(fd, data, size);
    ::close(fd);
    // The sign is tested before the cast, which would turn -1 into a huge size.
    return n >= 0 && static_cast<std::size_t>(n) == size;
}

// An empty file also gives 0, so the result alone does not tell it from a failed stat.
std::size_t FileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<std::size_t>(info.st_size);
}

ScratchFolder::ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vtrl_bench.XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy;
    // the real folder name is read back from it.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw Error("cannot create a folder from " + pattern);
    path_ = buffer.data();
}

ScratchFolder::~ScratchFolder() {
    // With an error code, remove_all reports a failed deletion there instead of throwing a
    // filesystem error out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace vtrl::bench
