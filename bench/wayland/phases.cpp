// Where a capture's time goes on the direct path, inside a Wayland session:
// the compositor's buffer offer, its copy into the shared buffer, the
// conversion into the 24-bit image, the JPEG encoding at quality 75 and the
// BMP's bytes; then the program's own path, the shared buffer read in place
// (take and JPEG); medians of N rounds, one line of key=value figures.
// Usage (inside the session): vtrl_wayland_phases [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bmp_format.h"
#include "core/error.h"
#include "core/jpeg_encoder.h"
#include "linux/wayland/wl_screencopy.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    try {
        auto start = Clock::now();
        auto copy = vtrl::wl::WlrScreencopy::Connect();
        const double connectMs = MsSince(start);
        if (!copy) {
            std::fprintf(stderr, "no wlr-screencopy here\n");
            return 1;
        }
        std::vector<double> take, offer, compositor, convert, jpeg, bmp, takeView, jpegView;
        std::size_t jpegBytes = 0;
        const std::uint8_t quality = vtrl::QualityByteFromRate(75);
        // One image kept from capture to capture, as the program's screen keeps it.
        vtrl::Image image(24);
        for (int i = 0; i < rounds; ++i) {
            start = Clock::now();
            copy->TakeInto(image);
            take.push_back(MsSince(start));
            const auto& last = copy->Last();
            offer.push_back(last.offerMs);
            compositor.push_back(last.copyMs - last.offerMs);
            convert.push_back(last.convertMs);
            start = Clock::now();
            const vtrl::EncodedJpeg encoded = vtrl::EncodeJpegPieces(image, quality);
            jpeg.push_back(MsSince(start));
            jpegBytes = encoded.Size();
            start = Clock::now();
            const std::vector<std::uint8_t> headers = vtrl::BmpHeaders(image);
            std::vector<std::uint8_t> file(headers);
            file.insert(file.end(), image.Bits(), image.Bits() + image.BitsSize());
            bmp.push_back(MsSince(start));
            // The program's path: the shared buffer read in place where it can be.
            start = Clock::now();
            const vtrl::ImageView view = copy->TakeView(image);
            takeView.push_back(MsSince(start));
            start = Clock::now();
            vtrl::EncodeJpegPieces(view, quality);
            jpegView.push_back(MsSince(start));
            if (i == 0)
                std::printf("output=%s %dx%d protocol=v%u format=0x%08x y_invert=%d ", last.output.c_str(), image.Width(),
                            image.Height(), last.protocolVersion, last.shmFormat, last.yInverted ? 1 : 0);
        }
        std::printf("connect_ms=%.2f take_ms=%.2f offer_ms=%.2f compositor_copy_ms=%.2f convert_ms=%.2f jpeg75_ms=%.2f "
                    "jpeg_bytes=%zu bmp_bytes_ms=%.2f take_in_place_ms=%.2f jpeg75_in_place_ms=%.2f\n",
                    connectMs, Median(take), Median(offer), Median(compositor), Median(convert), Median(jpeg), jpegBytes,
                    Median(bmp), Median(takeView), Median(jpegView));
    } catch (const vtrl::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
