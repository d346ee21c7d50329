#include "core/print_output.h"

#include <cmath>

#include "core/error.h"
#include "core/messages.h"

namespace vtrl {

std::int32_t PixelsPerMillimetre(std::int32_t dpi) {
    // 25.4 held with a 64-bit significand; the quotient of a whole resolution never lies on a tie.
    const long double q = static_cast<long double>(dpi) / 25.4L;
    return static_cast<std::int32_t>(std::llroundl(q));
}

PrintLayout ComputePrintLayout(std::int32_t width, std::int32_t height, std::int32_t dpi, std::int32_t printableWidth) {
    if (width == 0) throw Error(messages::DivisionByZero());
    // The ratio is formed in extended precision and stored as a double; the
    // volatile keeps an x87 build from carrying the extra bits into the product.
    volatile double r = static_cast<double>(static_cast<long double>(height) / static_cast<long double>(width));
    PrintLayout layout;
    layout.m = PixelsPerMillimetre(dpi);
    layout.u = printableWidth - layout.m;
    layout.k = layout.u / width;
    layout.pw = layout.k != 0 ? static_cast<std::int32_t>(static_cast<std::int64_t>(layout.k) * width) : layout.u;
    const long double product = static_cast<long double>(layout.pw) * static_cast<long double>(r);
    layout.ph = static_cast<std::int32_t>(std::truncl(product));
    return layout;
}

platform::Scaling ChooseScaling(int deviceBits, int imageBits) {
    if (deviceBits <= 8 && deviceBits < imageBits) return platform::Scaling::Smooth;
    if (imageBits == 1) return platform::Scaling::DeviceDefault;
    return platform::Scaling::Exact;
}

void PrintImage(const Image& image, platform::Printer& printer) {
    const std::int32_t dpi = printer.PixelsPerInchX();
    const std::int32_t page = printer.PageWidth();
    const PrintLayout layout = ComputePrintLayout(image.Width(), image.Height(), dpi, page);

    // A capture made while our own page spools must leave that job alone.
    if (printer.Printing()) throw Error(messages::PrintingInProgress());
    try {
        printer.BeginDoc();
        const platform::Scaling scaling = ChooseScaling(printer.BitsPerPixel(), image.BitsPerPixel());
        printer.StretchDraw(Rect{0, 0, layout.pw, layout.ph}, image, scaling);
        printer.EndDoc();
    } catch (...) {
        // Whatever failed once the job began ends it: a job left open would
        // make every later print fail at its start.
        printer.AbortDoc();
        throw;
    }
}

}  // namespace vtrl
