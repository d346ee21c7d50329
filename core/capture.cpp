#include "core/capture.h"

#include <cstdint>

#include "core/file_output.h"

namespace vtrl {
namespace {

// Gives the desktop's device context back when the capture ends, by whatever path.
class DcRelease {
public:
    DcRelease(platform::Screen& screen, platform::WindowHandle window, platform::Surface& surface)
        : screen_(screen), window_(window), surface_(surface) {}
    ~DcRelease() { screen_.ReleaseDC(window_, surface_.Handle()); }
    DcRelease(const DcRelease&) = delete;
    DcRelease& operator=(const DcRelease&) = delete;

private:
    platform::Screen& screen_;
    platform::WindowHandle window_;
    platform::Surface& surface_;
};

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

    // Declared in creation order, so they are released in reverse, also when an error passes.
    const std::unique_ptr<platform::Surface> surface = ctx.screen.CreateSurface();
    const platform::WindowHandle desktopWindow = ctx.screen.DesktopWindow();
    surface->Attach(ctx.screen.GetDC(desktopWindow));
    const DcRelease release(ctx.screen, desktopWindow, *surface);

    Image desktop(24);
    const int width = ctx.screen.Width();
    const int height = ctx.screen.Height();
    desktop.SetWidth(width);
    desktop.SetHeight(height);
    const platform::DisplayFormat display = ctx.screen.Display();
    if (display.bitsPerPixel < 24) desktop.SetPalette(display.halftone);

    const Rect all{0, 0, width, height};
    surface->CopyToImage(all, desktop, all);

    if (ctx.settings.Mode == 0)
        OutputImage(ctx, desktop);
    else
        CaptureActiveWindow(ctx, desktop);
}

void CaptureActiveWindow(CaptureContext& ctx, const Image& desktop) {
    const platform::WindowHandle window = ctx.windows.ForegroundWindow();
    if (window == 0 || window == ctx.mainWindow) return;

    ctx.pump.ProcessMessages();
    // A window closed by what the pump ran has no rectangles left to read.
    if (!ctx.windows.Exists(window)) return;

    const Rect windowRect = ctx.windows.WindowRect(window);
    const Rect clientRect = ctx.windows.ClientRect(window);
    const Cutout cut = EstimateCutout(windowRect, clientRect, ctx.settings.Client);

    Image image(ctx.screen.Display().bitsPerPixel);
    image.SetWidth(cut.width);
    image.SetHeight(cut.height);
    image.SetPalette(desktop.Palette());
    StretchCopy(desktop, cut.source, image, Rect{0, 0, cut.width, cut.height});
    OutputImage(ctx, image);
}

void OutputImage(CaptureContext& ctx, const Image& image) {
    if (ctx.settings.Print) {
        if (ctx.printImage) ctx.printImage(image);
        return;
    }
    SaveImageFile(image, ctx.settings, ctx.files);
}

}  // namespace vtrl
