// Win32 backend for the printer: the default printer's selection, its contexts, one-page jobs and the abort procedure that runs the program's messages; leaves out banding and any report of the spooler's own errors (StartDoc's and EndDoc's results are not read).
#include "win32/printer_win32.h"

#include <winspool.h>

#include <cstring>

#include "core/error.h"
#include "core/messages.h"
#include "win32/callback.h"
#include "win32/dib.h"
#include "win32/handles.h"

namespace vtrl::win32 {
namespace {

// The printer whose job the abort procedure serves: the procedure gets only
// the context, and one job runs at a time.
Win32Printer* g_printing = nullptr;

HPALETTE MakePalette(const std::vector<Rgb>& palette) {
    if (palette.empty()) return nullptr;
    const std::size_t n = palette.size() > 256 ? 256 : palette.size();
    std::vector<BYTE> storage(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY), 0);
    auto* lp = reinterpret_cast<LOGPALETTE*>(storage.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = static_cast<WORD>(n);
    for (std::size_t i = 0; i < n; ++i) lp->palPalEntry[i] = PALETTEENTRY{palette[i].r, palette[i].g, palette[i].b, 0};
    return CreatePalette(lp);
}

}  // namespace

Win32Printer::~Win32Printer() {
    if (printing_ && dc_) ::EndDoc(dc_.Get());
    if (g_printing == this) g_printing = nullptr;
}

void Win32Printer::Select() {
    if (selected_) return;
    // The list of printers is read once per process; a printer installed later counts only after a restart.
    if (!listRead_) {
        listRead_ = true;
        DWORD needed = 0, count = 0;
        EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed, &count);
        std::vector<BYTE> buffer(needed ? needed : 1);
        if (needed && EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, buffer.data(), needed, &needed, &count)) {
            const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
            for (DWORD i = 0; i < count; ++i) printers_.emplace_back(info[i].pPrinterName);
        }
    }
    wchar_t name[512];
    DWORD size = 512;
    if (!GetDefaultPrinterW(name, &size)) throw Error(messages::NoDefaultPrinter());
    bool listed = false;
    for (const std::wstring& p : printers_) listed = listed || _wcsicmp(p.c_str(), name) == 0;
    if (!listed) throw Error(messages::NoDefaultPrinter());

    name_ = name;
    HANDLE opened = nullptr;
    if (OpenPrinterW(name, &opened, nullptr)) {
        const PrinterHandle printer(opened);
        // The driver's settings come in its own size, which only it knows:
        // asked for first with no buffer.
        const LONG bytes = DocumentPropertiesW(nullptr, printer.Get(), name, nullptr, nullptr, 0);
        if (bytes > 0) {
            devMode_.assign(static_cast<std::size_t>(bytes), 0);
            if (DocumentPropertiesW(nullptr, printer.Get(), name, reinterpret_cast<DEVMODEW*>(devMode_.data()), nullptr,
                                    DM_OUT_BUFFER) != IDOK)
                devMode_.clear();
        }
    }
    selected_ = true;
}

HDC Win32Printer::Handle() {
    Select();
    if (!dc_) {
        const DEVMODEW* mode = devMode_.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(devMode_.data());
        dc_.Reset(CreateICW(L"WINSPOOL", name_.c_str(), nullptr, mode));
        if (!dc_) throw Error(messages::InvalidPrinter());
        informationContext_ = true;
    }
    return dc_.Get();
}

int Win32Printer::PixelsPerInchX() { return GetDeviceCaps(Handle(), LOGPIXELSX); }

int Win32Printer::PageWidth() { return GetDeviceCaps(Handle(), HORZRES); }

int Win32Printer::BitsPerPixel() { return GetDeviceCaps(Handle(), BITSPIXEL) * GetDeviceCaps(Handle(), PLANES); }

BOOL CALLBACK Win32Printer::AbortProc(HDC, int) {
    // Pending messages are handled while the page spools, a hotkey press among
    // them. What such a nested capture raises (a print meeting this job's
    // printing-in-progress, say) is kept and reaches the loop after the print;
    // the job goes on.
    // An error kept earlier waits for the loop: the messages wait with it.
    if (ThreadCallbackErrors().Pending()) return TRUE;
    return CallbackBoundary<BOOL>(TRUE, [] {
        if (g_printing) g_printing->pump_.ProcessMessages();
        return TRUE;
    });
}

void Win32Printer::BeginDoc() {
    Select();
    if (!dc_ || informationContext_) {
        // The printing context replaces the information context and serves
        // every later job; the old one goes before the new one is made.
        dc_.Reset();
        const DEVMODEW* mode = devMode_.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(devMode_.data());
        dc_.Reset(CreateDCW(L"WINSPOOL", name_.c_str(), nullptr, mode));
        if (!dc_) throw Error(messages::InvalidPrinter());
        informationContext_ = false;
    }
    g_printing = this;
    SetAbortProc(dc_.Get(), &Win32Printer::AbortProc);
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = L"";
    // Printing from here on: a capture handled while the spooler calls the
    // abort procedure must see this job as open.
    printing_ = true;
    StartDocW(dc_.Get(), &doc);
    StartPage(dc_.Get());
}

void Win32Printer::StretchDraw(const Rect& d, const Image& image, platform::Scaling scaling) {
    if (image.Empty()) return;
    const HDC dc = dc_.Get();
    DibInfo info = DescribeDib(image);
    const std::vector<Rgb>& palette = image.Palette();

    // The image's palette, selected as a background palette and realized for the draw.
    const GdiObject<HPALETTE> ownPalette(MakePalette(palette));
    const PaletteSelection selected(dc, ownPalette.Get());

    // The system's stretch modes: HALFTONE blends, COLORONCOLOR drops pixels;
    // the device's default is left as it is.
    if (scaling == platform::Scaling::Smooth) {
        SetStretchBltMode(dc, HALFTONE);
        // HALFTONE leaves the brush origin out of line; the system asks for
        // it to be set again after the mode.
        POINT origin{};
        GetBrushOrgEx(dc, &origin);
        SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
    } else if (scaling == platform::Scaling::Exact) {
        SetStretchBltMode(dc, COLORONCOLOR);
    }

    {
        const WindowDc screen(nullptr);
        void* bits = nullptr;
        const GdiObject<HBITMAP> dib(CreateDIBSection(screen.Get(), info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!dib || !bits) throw Error(messages::OutOfMemory());
        std::memcpy(bits, image.Bits(), image.BitsSize());
        const MemoryDc memory(screen.Get());
        const Selection select(memory.Get(), dib.Get());
        StretchBlt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, memory.Get(), 0, 0, image.Width(), image.Height(),
                   SRCCOPY);
    }
}

void Win32Printer::EndDoc() {
    if (!printing_) return;
    // The job stays open until ::EndDoc returns: its abort procedure still runs.
    EndPage(dc_.Get());
    ::EndDoc(dc_.Get());
    printing_ = false;
}

void Win32Printer::AbortDoc() {
    if (!printing_) return;
    ::AbortDoc(dc_.Get());
    printing_ = false;
}

}  // namespace vtrl::win32
