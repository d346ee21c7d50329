#include "core/capture.h"

#include <cstdint>
#include <optional>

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

void CaptureScreen(CaptureContext& ctx) {
    if (ctx.settings.Suspended) return;

    platform::Screen& screen = ctx.devices.screen;
    Image desktop(24);
    const int width = screen.Width();
    const int height = screen.Height();
    desktop.SetWidth(width);
    desktop.SetHeight(height);
    const platform::DisplayFormat display = screen.Display();
    if (display.bitsPerPixel < 24) desktop.SetPalette(display.halftone);
    screen.CopyToImage(Rect{0, 0, width, height}, desktop);

    if (ctx.settings.Mode == 0)
        OutputImage(ctx, desktop);
    else
        CaptureActiveWindow(ctx, desktop);
}

void CaptureActiveWindow(CaptureContext& ctx, const Image& desktop) {
    const platform::WindowId window = ctx.devices.windows.Foreground();
    if (window == 0 || window == ctx.mainWindow) return;

    ctx.devices.pump.ProcessMessages();
    // A window closed by what the pump ran has no rectangles left to read.
    const std::optional<platform::WindowPlacement> placement = ctx.devices.windows.Placement(window);
    if (!placement) return;

    // The whole window is what is drawn of it, without invisible resize
    // borders; the client estimate keeps its rule on the window rectangle.
    const Rect& outer = ctx.settings.Client ? placement->window : placement->visibleFrame.value_or(placement->window);
    const Cutout cut = EstimateCutout(outer, placement->client, ctx.settings.Client);
    Image image(ctx.devices.screen.Display().bitsPerPixel);
    image.SetWidth(cut.width);
    image.SetHeight(cut.height);
    image.SetPalette(desktop.Palette());
    StretchCopy(desktop, cut.source, image, Rect{0, 0, cut.width, cut.height});
    OutputImage(ctx, image);
}

void OutputImage(CaptureContext& ctx, const Image& image) {
    if (ctx.settings.Print) {
        PrintImage(image, ctx.devices.printer);
        return;
    }
    SaveImageFile(image, ctx.settings, ctx.devices.files);
}

}  // namespace vtrl
