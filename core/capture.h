#pragma once
// One capture, from the screen copy to the delivered image.
#include "core/capture_settings.h"
#include "core/file_output.h"
#include "core/image.h"
#include "platform/platform.h"
#include "platform/printer.h"

namespace vtrl {

// What a capture works with.
struct CaptureDevices {
    platform::Screen& screen;
    platform::Windows& windows;
    platform::MessagePump& pump;
    platform::FileSystem& files;
    platform::Printer& printer;
};

struct CaptureContext {
    CaptureDevices devices;
    CaptureSettings& settings;
    platform::WindowId mainWindow = 0;  // never captured itself
    FileNumbers* numbers = nullptr;     // who keeps the file number, if anyone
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

// The screen's pixels are read where the screen copy left them; a capture
// that starts while another is under way (from the message pump) first gives
// the earlier one a copy of its own, so no capture sees another's pixels.
// Whether an image was delivered (saved or printed): not while suspended,
// nor in active-window mode without a window to take.
bool CaptureScreen(CaptureContext& ctx);
void OutputImage(CaptureContext& ctx, const Image& image);

// Whether a capture under way still reads the screen copy's buffer, which a
// backend then keeps.
bool ScreenCopyInUse();

// Whether a capture under way still holds the window that Foreground gave it:
// a backend whose ids each stand for one picture keeps that picture meanwhile.
bool WindowInUse(platform::WindowId window);

// A backend keeps its screen copy's buffer (a whole screen's pixels) this long
// after the last copy, so that captures in a row reuse it, then lets it go:
// a resident program holds no screen-sized memory between captures.
inline constexpr int kScreenCopyKeptMilliseconds = 10'000;

}  // namespace vtrl
