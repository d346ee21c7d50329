#pragma once
// Printing one capture: the layout arithmetic and the job.
#include <cstdint>

#include "core/image.h"
#include "platform/printer.h"

namespace vtrl {

struct PrintLayout {
    std::int32_t m = 0;   // device pixels in one millimetre
    std::int32_t u = 0;   // usable width: printable width less one millimetre
    std::int32_t k = 0;   // whole enlargement factor, 0 when the image is wider than u
    std::int32_t pw = 0;  // printed width
    std::int32_t ph = 0;  // printed height
};

// Pixels per millimetre: dpi / 25.4 in extended precision, nearest whole number.
std::int32_t PixelsPerMillimetre(std::int32_t dpi);

// The layout of a W × H image on a printer of the given resolution and
// printable width. Raises an Error (division by zero) for an image 0 wide.
PrintLayout ComputePrintLayout(std::int32_t width, std::int32_t height, std::int32_t dpi, std::int32_t printableWidth);

// Smooth for a device of 8 bits or fewer below the image's depth; otherwise
// exact, unless the image is monochrome, which the device scales its own way.
platform::Scaling ChooseScaling(int deviceBits, int imageBits);

// One page at the top-left corner of the printable area; writes no file.
void PrintImage(const Image& image, platform::Printer& printer);

}  // namespace vtrl
