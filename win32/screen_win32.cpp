// Win32 screen service: primary screen metrics, the desktop's device context and copies from it.
#include <cstring>

#include "core/error.h"
#include "core/messages.h"
#include "win32/dib.h"
#include "win32/handles.h"
#include "win32/win32_platform.h"

namespace vtrl::win32 {
namespace {

class Win32Surface : public platform::Surface {
public:
    void Attach(platform::DcHandle dc) override { dc_ = reinterpret_cast<HDC>(dc); }
    platform::DcHandle Handle() const override { return reinterpret_cast<platform::DcHandle>(dc_); }

    void CopyToImage(const Rect& src, Image& image, const Rect& dst) override {
        if (!dc_) throw Error(messages::NoDeviceContext());
        if (image.Empty()) return;
        // The image's own pixels go into a DIB section first, so that what the
        // copy does not reach keeps its value, and come back out after it.
        DibInfo info = DescribeDib(image);
        void* bits = nullptr;
        GdiObject<HBITMAP> dib(CreateDIBSection(dc_, info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!dib.Get() || !bits) throw Error(messages::OutOfMemory());
        std::memcpy(bits, image.Bits(), image.BitsSize());
        {
            MemoryDc memory(dc_);
            if (!memory.Get()) throw Error(messages::OutOfMemory());
            Selection select(memory.Get(), dib.Get());
            StretchBlt(memory.Get(), dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, dc_, src.left, src.top,
                       src.right - src.left, src.bottom - src.top, SRCCOPY);
            GdiFlush();
        }
        std::memcpy(image.Bits(), bits, image.BitsSize());
    }

private:
    HDC dc_ = nullptr;
};

}  // namespace

int Win32Screen::Width() { return GetSystemMetrics(SM_CXSCREEN); }
int Win32Screen::Height() { return GetSystemMetrics(SM_CYSCREEN); }
platform::WindowHandle Win32Screen::DesktopWindow() { return ToHandle(GetDesktopWindow()); }

platform::DcHandle Win32Screen::GetDC(platform::WindowHandle window) {
    return reinterpret_cast<platform::DcHandle>(::GetDC(ToHwnd(window)));
}

void Win32Screen::ReleaseDC(platform::WindowHandle window, platform::DcHandle dc) {
    if (dc) ::ReleaseDC(ToHwnd(window), reinterpret_cast<HDC>(dc));
}

std::unique_ptr<platform::Surface> Win32Screen::CreateSurface() { return std::make_unique<Win32Surface>(); }

platform::DisplayFormat Win32Screen::Display() {
    platform::DisplayFormat format;
    WindowDc screen(nullptr);
    if (!screen.Get()) return format;
    format.bitsPerPixel = GetDeviceCaps(screen.Get(), BITSPIXEL) * GetDeviceCaps(screen.Get(), PLANES);
    if (format.bitsPerPixel < 24) {
        GdiObject<HPALETTE> halftone(CreateHalftonePalette(screen.Get()));
        PALETTEENTRY entries[256];
        const UINT n = halftone.Get() ? GetPaletteEntries(halftone.Get(), 0, 256, entries) : 0;
        for (UINT i = 0; i < n; ++i) format.halftone.push_back(Rgb{entries[i].peRed, entries[i].peGreen, entries[i].peBlue});
    }
    return format;
}

}  // namespace vtrl::win32
