#include "core/capture.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/file_output.h"
#include "core/print_output.h"

namespace vtrl {
namespace {

int ClampedSize(std::int64_t size) {
    if (size < 0) return 0;
    if (size > INT32_MAX) return INT32_MAX;
    return static_cast<int>(size);
}

}  // namespace

Cutout EstimateCutout(const Rect& window, const Rect& client, bool clientOnly) {
    const std::int64_t w = std::int64_t{window.right} - window.left;
    const std::int64_t h = std::int64_t{window.bottom} - window.top;
    if (!clientOnly) return Cutout{window, ClampedSize(w), ClampedSize(h)};

    const std::int64_t border = (w - client.right) / 2;  // truncates toward zero
    const std::int64_t top = h - client.bottom - border;
    Cutout cut;
    cut.source = Rect{static_cast<std::int32_t>(window.left + border), static_cast<std::int32_t>(window.top + top),
                      static_cast<std::int32_t>(window.right - border), static_cast<std::int32_t>(window.bottom - border)};
    cut.width = ClampedSize(client.right);
    cut.height = ClampedSize(client.bottom);
    return cut;
}

namespace {

// The desktop of one capture: the screen copy's rows where they lie, until a
// later capture needs the screen's buffer and they move to `own`.
struct Desktop {
    ImageView view;
    std::vector<Rgb> palette;  // the halftone palette below 24 bits
    std::optional<Image> own;
    platform::WindowId window = 0;  // the active window this capture cuts out
    Desktop* outer = nullptr;
};

// The captures under way, the latest first; more than one only when the
// message pump runs a capture inside another.
Desktop* g_latest = nullptr;

class DesktopEntry {
public:
    explicit DesktopEntry(Desktop& desktop) : desktop_(desktop) {
        desktop_.outer = g_latest;
        g_latest = &desktop_;
    }
    ~DesktopEntry() { g_latest = desktop_.outer; }
    DesktopEntry(const DesktopEntry&) = delete;
    DesktopEntry& operator=(const DesktopEntry&) = delete;

private:
    Desktop& desktop_;
};

// Before the screen's buffer is overwritten: each capture under way that
// still reads it takes a copy of its own.
void MoveOutOfTheScreenBuffer() {
    for (Desktop* d = g_latest; d; d = d->outer) {
        if (d->own || d->view.Empty()) continue;
        CopyView(d->view, d->own.emplace(d->view.bitsPerPixel));
        d->view = d->own->View();
    }
}

// The desktop picture as an image of its own, for the printer.
Image DesktopImage(const Desktop& desktop) {
    Image image(24);
    image.SetPalette(desktop.palette);
    image.SetWidth(desktop.view.width);
    image.SetHeight(desktop.view.height);
    StretchCopy(desktop.view, Rect{0, 0, image.Width(), image.Height()}, image, Rect{0, 0, image.Width(), image.Height()});
    return image;
}

bool CaptureActiveWindow(CaptureContext& ctx, Desktop& desktop) {
    const platform::WindowId window = ctx.devices.windows.Foreground();
    if (window == 0 || window == ctx.mainWindow) return false;
    desktop.window = window;

    // A capture this runs moves `desktop` to a copy of its own: read it after.
    ctx.devices.pump.ProcessMessages();
    // A window closed by what the pump ran has no rectangles left to read.
    const std::optional<platform::WindowPlacement> placement = ctx.devices.windows.Placement(window);
    if (!placement) return false;

    // The whole window is what is drawn of it, without invisible resize
    // borders; the client estimate keeps its rule on the window rectangle.
    const Rect& outer = ctx.settings.Client ? placement->window : placement->visibleFrame.value_or(placement->window);
    const Cutout cut = EstimateCutout(outer, placement->client, ctx.settings.Client);
    const std::optional<ImageView> own = ctx.devices.windows.Picture(window);
    Image image(ctx.devices.screen.Display().bitsPerPixel);
    image.SetWidth(cut.width);
    image.SetHeight(cut.height);
    image.SetPalette(desktop.palette);
    StretchCopy(own ? *own : desktop.view, cut.source, image, Rect{0, 0, cut.width, cut.height});
    OutputImage(ctx, image);
    return true;
}

}  // namespace

bool CaptureScreen(CaptureContext& ctx) {
    if (ctx.settings.Suspended) return false;

    platform::Screen& screen = ctx.devices.screen;
    // Any question to the screen may already take its copy into the buffer
    // that the captures under way still read (a compositor's copy is taken
    // once for the size and the pixels): they move out before it is asked.
    MoveOutOfTheScreenBuffer();
    Desktop desktop;
    const DesktopEntry entry(desktop);
    const int width = std::max(screen.Width(), 0);
    const int height = std::max(screen.Height(), 0);
    const platform::DisplayFormat display = screen.Display();
    if (display.bitsPerPixel < 24) desktop.palette = display.halftone;
    desktop.view = screen.Copy();
    desktop.view.palette = &desktop.palette;
    if (desktop.view.width != width || desktop.view.height != height) {
        // The screen changed its size since it was asked: its picture scaled
        // to the size asked, white where there is none.
        const ImageView copied = desktop.view;
        Image& scaled = desktop.own.emplace(24);
        scaled.SetWidth(width);
        scaled.SetHeight(height);
        StretchCopy(copied, Rect{0, 0, copied.width, copied.height}, scaled, Rect{0, 0, width, height});
        desktop.view = scaled.View();
        desktop.view.palette = &desktop.palette;
    }

    if (ctx.settings.Mode != 0) return CaptureActiveWindow(ctx, desktop);
    if (ctx.settings.Print) {
        PrintImage(DesktopImage(desktop), ctx.devices.printer);
    } else {
        // The desktop's file has 24 bits whatever the screen copy's rows hold.
        SaveImageFile(desktop.view, 24, ctx.settings, ctx.devices.files, ctx.numbers);
    }
    return true;
}

void OutputImage(CaptureContext& ctx, const Image& image) {
    if (ctx.settings.Print) {
        PrintImage(image, ctx.devices.printer);
        return;
    }
    SaveImageFile(image, ctx.settings, ctx.devices.files, ctx.numbers);
}

bool ScreenCopyInUse() {
    for (const Desktop* d = g_latest; d; d = d->outer)
        if (!d->own && !d->view.Empty()) return true;
    return false;
}

bool WindowInUse(platform::WindowId window) {
    if (window == 0) return false;
    for (const Desktop* d = g_latest; d; d = d->outer)
        if (d->window == window) return true;
    return false;
}

}  // namespace vtrl
