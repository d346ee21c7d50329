#pragma once
// The process-wide printer: the system's default printer, selected at first use.
#include "core/image.h"

namespace vtrl::platform {

// How the device fills its pixels from the image's when it scales it.
enum class Scaling {
    DeviceDefault,  // the device's own way
    Exact,          // each device pixel takes the colour of one image pixel
    Smooth,         // device pixels blend the image pixels they cover
};

class Printer {
public:
    virtual ~Printer() = default;
    // Queries of the selected printer. The first use selects the default
    // printer; with none, or a context that cannot be made, an Error is raised.
    virtual int PixelsPerInchX() = 0;
    virtual int PageWidth() = 0;      // the printable width in device pixels
    virtual int BitsPerPixel() = 0;   // of the device: bits per pixel × planes
    // Whether a job of this printer is open (from BeginDoc until EndDoc or AbortDoc).
    virtual bool Printing() const = 0;
    // One job of one open page, with an empty document name. While the page
    // spools, the printer may let the program handle pending messages.
    virtual void BeginDoc() = 0;
    // Draws the whole image into the destination, scaled the given way.
    virtual void StretchDraw(const Rect& destination, const Image& image, Scaling scaling) = 0;
    virtual void EndDoc() = 0;
    // Ends a job that failed, so that the next print can start its own; does
    // nothing when no job is open.
    virtual void AbortDoc() = 0;
};

}  // namespace vtrl::platform
