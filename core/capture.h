#pragma once
// One capture, from the screen copy to the delivered image.
#include <functional>

#include "core/capture_settings.h"
#include "core/image.h"
#include "platform/platform.h"

namespace vtrl {

struct CaptureContext {
    platform::Screen& screen;
    platform::Windows& windows;
    platform::MessagePump& pump;
    platform::FileSystem& files;
    CaptureSettings& settings;
    platform::WindowHandle mainWindow = 0;  // never captured itself
    std::function<void(const Image&)> printImage;  // the print branch, when wired
};

// Where the cut-out comes from and how large it is.
struct Cutout {
    Rect source;
    int width = 0;
    int height = 0;
};

// The window's rectangle, or with clientOnly its client area estimated from
// the two sizes alone: equal borders left, right and bottom, the rest on top.
Cutout EstimateCutout(const Rect& window, const Rect& client, bool clientOnly);

void CaptureScreen(CaptureContext& ctx);
void CaptureActiveWindow(CaptureContext& ctx, const Image& desktop);
void OutputImage(CaptureContext& ctx, const Image& image);

}  // namespace vtrl
