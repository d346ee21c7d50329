// In-process capture to file on Windows (run under Wine here): CaptureScreen
// of the whole primary screen as JPEG q75 and as BMP, beside the former path
// (a new 24-bit image per capture, filled through CopyToImage's own DIB
// section, then saved) and the floor of its kind (one blit into a DIB section
// kept from round to round, the program's encoder reading it, one write), in
// interleaved rounds; medians in ms.
// Usage: vtrl_capture_bench_win.exe FOLDER [rounds]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bmp_format.h"
#include "core/capture.h"
#include "core/error.h"
#include "core/file_output.h"
#include "core/jpeg_encoder.h"
#include "win32/printer_win32.h"
#include "win32/win32_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a round cannot distort the result.
double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Works on a copy, since sorting would disturb the caller's order. For an even count it takes the
// upper of the two middle values: of six, the fourth.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The floor: the whole screen blitted into a kept 24-bit DIB section, then
// written from it: BMP headers and its rows, or the encoder's bytes.
class Floor {
public:
    Floor(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A positive height makes the section bottom-up: bits_ points to the lowest row of the
        // screen, which Round relies on for both formats.
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        HDC screen = GetDC(nullptr);
        section_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        ReleaseDC(nullptr, screen);
        if (!section_ || !bits_) std::exit(1);
    }
    // The pixel memory behind bits_ belongs to the section and goes with it, so it is not freed
    // separately.
    ~Floor() { DeleteObject(section_); }
    // The time covers the blit, any encoding, and opening, writing and closing the file. The data
    // is not forced to disk, so the system's file cache is part of what is measured.
    double Round(bool jpeg, const std::string& path) {
        const auto start = Clock::now();
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        HGDIOBJ old = SelectObject(memory, section_);
        BitBlt(memory, 0, 0, width_, height_, screen, 0, 0, SRCCOPY);
        // GDI may still hold the blit in its batch. It must be carried out before the code below
        // reads the pixels directly through bits_.
        GdiFlush();
        // The section has to leave this device context before the context is deleted, as the next
        // round selects it into a new one.
        SelectObject(memory, old);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        const std::size_t stride = vtrl::Image::StrideFor(width_, 24);
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        if (jpeg) {
            vtrl::ImageView view;
            // The top row lies last in memory. With 1080 rows of 5760 bytes it starts at offset
            // 6,215,040, and the negative step then walks upwards through memory, so the encoder
            // sees the picture the right way up.
            view.top = static_cast<const std::uint8_t*>(bits_) + stride * static_cast<std::size_t>(height_ - 1);
            view.step = -static_cast<std::ptrdiff_t>(stride);
            view.width = width_;
            view.height = height_;
            view.bitsPerPixel = 24;
            const vtrl::EncodedJpeg encoded = vtrl::EncodeJpegPieces(view, 75);
            for (const auto& piece : encoded.pieces) WriteFile(file, piece.bytes.get(), static_cast<DWORD>(piece.used), &written, nullptr);
        } else {
            const std::vector<std::uint8_t> headers = vtrl::BmpHeaders(width_, height_, 24, {});
            WriteFile(file, headers.data(), static_cast<DWORD>(headers.size()), &written, nullptr);
            // A BMP with positive height stores its rows bottom-up with the same padding, so the
            // section's memory can go out unchanged in one write.
            WriteFile(file, bits_, static_cast<DWORD>(stride * static_cast<std::size_t>(height_)), &written, nullptr);
        }
        CloseHandle(file);
        return MsSince(start);
    }

private:
    int width_, height_;
    HBITMAP section_ = nullptr;
    void* bits_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [rounds]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // Fewer than five rounds are raised to five, and text that is not a number counts as 0 and so
    // also gives five. This also means Median has values to work on.
    const int rounds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 15;
    vtrl::win32::Win32Screen screen;
    vtrl::win32::Win32Windows windows;
    vtrl::win32::Win32MessagePump pump;
    vtrl::win32::Win32FileSystem files;
    vtrl::win32::Win32Printer printer(pump);
    vtrl::CaptureSettings settings;
    settings.Folder = folder;
    settings.Name = "c";
    settings.Num = 0;
    settings.Mode = 0;
    settings.Rate = 75;
    vtrl::CaptureContext ctx{vtrl::CaptureDevices{screen, windows, pump, files, printer}, settings, 0};
    const int width = screen.Width(), height = screen.Height();
    // Made once, outside the timing, at the screen size read just above; creating the section is
    // therefore not part of any floor figure.
    Floor floor(width, height);
    std::printf("%-10s %-8s %6s %9s %9s %9s %6s\n", "screen", "format", "rounds", "former ms", "vtrl ms", "floor ms", "ratio");
    try {
        for (const bool jpeg : {true, false}) {
            settings.Jpeg = jpeg;
            const std::string ext = jpeg ? ".jpg" : ".bmp";
            // Warm-up of both.
            vtrl::CaptureScreen(ctx);
            floor.Round(jpeg, folder + "\\f-warm" + ext);
            std::vector<double> former, program, floors;
            // The three paths take turns within each round, so load that drifts during the run
            // touches all of them alike.
            for (int i = 0; i < rounds; ++i) {
                auto start = Clock::now();
                {
                    // The inner block ends before the clock is read, so releasing the image counts
                    // towards this path's time as well.
                    vtrl::Image desktop(24);
                    desktop.SetWidth(screen.Width());
                    desktop.SetHeight(screen.Height());
                    screen.CopyToImage(vtrl::Rect{0, 0, desktop.Width(), desktop.Height()}, desktop);
                    vtrl::SaveImageFile(desktop, settings, files);
                }
                former.push_back(MsSince(start));
                start = Clock::now();
                vtrl::CaptureScreen(ctx);
                program.push_back(MsSince(start));
                floors.push_back(floor.Round(jpeg, folder + "\\f" + std::to_string(i) + ext));
            }
            // The ratio divides the two medians, not the times round by round: 30 ms against a
            // floor of 20 ms prints 1.50.
            std::printf("%4dx%-5d %-8s %6d %9.1f %9.1f %9.1f %6.2f\n", width, height, jpeg ? "JPEG 75" : "BMP", rounds, Median(former),
                        Median(program), Median(floors), Median(program) / Median(floors));
        }
    } catch (const vtrl::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
