// Win32 backend for platform::Screen: the primary screen's size and format and copies from the desktop's device context; leaves out other monitors, layered windows (no CAPTUREBLT) and the mouse cursor.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/messages.h"
#include "win32/callback.h"
#include "win32/dib.h"
#include "win32/handles.h"
#include "win32/win32_platform.h"

namespace vtrl::win32 {
namespace {

// A thread timer's procedure learns only the timer's identifier: the screens
// waiting to rest, by their timers.
std::vector<std::pair<UINT_PTR, Win32Screen*>>& Resting() {
    static std::vector<std::pair<UINT_PTR, Win32Screen*>> screens;
    return screens;
}

}  // namespace

Win32Screen::~Win32Screen() {
    if (!restTimer_) return;
    KillTimer(nullptr, restTimer_);
    auto& resting = Resting();
    resting.erase(std::remove(resting.begin(), resting.end(), std::pair{restTimer_, this}), resting.end());
}

void CALLBACK Win32Screen::OnRestTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    CallbackBoundary(0, [timer] {
        for (const auto& [id, screen] : Resting())
            if (id == timer) {
                screen->Rest();
                break;
            }
        return 0;
    });
}

void Win32Screen::Rest() {
    // The timer may fire inside a capture (its message pump): the rows it reads stay,
    // and the timer, which repeats, asks again.
    if (ScreenCopyInUse()) return;
    KillTimer(nullptr, restTimer_);
    auto& resting = Resting();
    resting.erase(std::remove(resting.begin(), resting.end(), std::pair{restTimer_, this}), resting.end());
    restTimer_ = 0;
    section_.Reset();
    sectionBits_ = nullptr;
    sectionWidth_ = sectionHeight_ = 0;
}

int Win32Screen::Width() { return GetSystemMetrics(SM_CXSCREEN); }
int Win32Screen::Height() { return GetSystemMetrics(SM_CYSCREEN); }

platform::DisplayFormat Win32Screen::Display() {
    platform::DisplayFormat format;
    const WindowDc screen(nullptr);
    if (!screen) return format;
    format.bitsPerPixel = GetDeviceCaps(screen.Get(), BITSPIXEL) * GetDeviceCaps(screen.Get(), PLANES);
    if (format.bitsPerPixel < 24) {
        const GdiObject<HPALETTE> halftone(CreateHalftonePalette(screen.Get()));
        PALETTEENTRY entries[256];
        const UINT n = halftone ? GetPaletteEntries(halftone.Get(), 0, 256, entries) : 0;
        for (UINT i = 0; i < n; ++i) format.halftone.push_back(Rgb{entries[i].peRed, entries[i].peGreen, entries[i].peBlue});
    }
    return format;
}

void Win32Screen::CopyToImage(const Rect& area, Image& image) {
    // GetDC hands out one of the system's few common contexts: it is held
    // for this copy alone.
    const HWND desktop = GetDesktopWindow();
    const WindowDc screen(desktop);
    if (!screen) throw Error(messages::NoDeviceContext());
    if (image.Empty()) return;
    // Only the part of the area on the primary screen is read: what a blit
    // reads beyond the screen's edge differs between systems (Wine blacks
    // the whole copy), so that part is left out, and its share of the image
    // with it.
    const LONG areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
    if (areaWidth <= 0 || areaHeight <= 0) return;
    const LONG left = area.left > 0 ? area.left : 0, top = area.top > 0 ? area.top : 0;
    const LONG right = area.right < Width() ? area.right : Width(), bottom = area.bottom < Height() ? area.bottom : Height();
    if (right <= left || bottom <= top) return;
    const auto scaleX = [&](LONG x) { return MulDiv(x - area.left, image.Width(), areaWidth); };
    const auto scaleY = [&](LONG y) { return MulDiv(y - area.top, image.Height(), areaHeight); };

    // The image's own pixels go into a DIB section first, so that what the
    // copy does not reach keeps its value, and come back out after it.
    DibInfo info = DescribeDib(image);
    void* bits = nullptr;
    const GdiObject<HBITMAP> dib(CreateDIBSection(screen.Get(), info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib || !bits) throw Error(messages::OutOfMemory());
    std::memcpy(bits, image.Bits(), image.BitsSize());
    {
        const MemoryDc memory(screen.Get());
        if (!memory) throw Error(messages::OutOfMemory());
        const Selection select(memory.Get(), dib.Get());
        StretchBlt(memory.Get(), scaleX(left), scaleY(top), scaleX(right) - scaleX(left), scaleY(bottom) - scaleY(top),
                   screen.Get(), left, top, right - left, bottom - top, SRCCOPY);
        // GDI may batch the copy; the section's bits are read directly next.
        GdiFlush();
    }
    std::memcpy(image.Bits(), bits, image.BitsSize());
}

ImageView Win32Screen::Copy() {
    const HWND desktop = GetDesktopWindow();
    const WindowDc screen(desktop);
    if (!screen) throw Error(messages::NoDeviceContext());
    const int width = Width(), height = Height();
    ImageView view;
    if (width <= 0 || height <= 0) return view;
    if (!section_ || sectionWidth_ != width || sectionHeight_ != height) {
        section_.Reset();
        sectionBits_ = nullptr;
        Image shape(24);  // only its description: no pixels
        DibInfo info = DescribeDib(shape);
        info.header.biWidth = width;
        info.header.biHeight = height;
        void* bits = nullptr;
        section_.Reset(CreateDIBSection(screen.Get(), info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!section_ || !bits) {
            section_.Reset();
            throw Error(messages::OutOfMemory());
        }
        sectionBits_ = static_cast<const std::uint8_t*>(bits);
        sectionWidth_ = width;
        sectionHeight_ = height;
    }
    {
        const MemoryDc memory(screen.Get());
        if (!memory) throw Error(messages::OutOfMemory());
        const Selection select(memory.Get(), section_.Get());
        // The whole section: nothing of the previous copy is left in it.
        StretchBlt(memory.Get(), 0, 0, width, height, screen.Get(), 0, 0, width, height, SRCCOPY);
        // GDI may batch the copy; the section's bits are read directly next.
        GdiFlush();
    }
    // Captures in a row reuse the section; a while after the last one it goes.
    // Naming the running timer starts its interval again.
    const UINT_PTR timer = SetTimer(nullptr, restTimer_, keepMs_, &Win32Screen::OnRestTimer);
    if (timer && timer != restTimer_) {
        restTimer_ = timer;
        Resting().emplace_back(timer, this);
    }
    // Bottom-up rows, as the section stores them.
    const std::size_t stride = Image::StrideFor(width, 24);
    view.top = sectionBits_ + static_cast<std::size_t>(height - 1) * stride;
    view.step = -static_cast<std::ptrdiff_t>(stride);
    view.width = width;
    view.height = height;
    view.bitsPerPixel = 24;
    return view;
}

}  // namespace vtrl::win32
