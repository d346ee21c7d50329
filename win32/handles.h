// Win32 backend, owners of the system's handles: each handle the backend makes is released by exactly one object, also when an error passes; leaves out handles the system owns (stock objects, predefined keys, the desktop window).
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <winspool.h>

#include <utility>

namespace vtrl::win32 {

// One owner of one handle: released when the owner goes or takes another,
// movable, never copied. Traits name the handle's type, its empty value and
// its release.
template <class Traits>
class Owned {
public:
    using Handle = typename Traits::Handle;

    Owned() = default;
    explicit Owned(Handle handle) : handle_(handle) {}
    ~Owned() { Reset(); }
    Owned(Owned&& other) noexcept : handle_(other.Release()) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    Handle Get() const { return handle_; }
    explicit operator bool() const { return Traits::Valid(handle_); }
    // Lets go of the handle without releasing it.
    Handle Release() { return std::exchange(handle_, Traits::Empty()); }
    // Releases the handle held, then holds this one.
    void Reset(Handle handle = Traits::Empty()) {
        const Handle old = std::exchange(handle_, handle);
        if (Traits::Valid(old)) Traits::Close(old);
    }

private:
    Handle handle_ = Traits::Empty();
};

namespace traits {

// Kernel objects: files, mutexes. CreateFile reports failure as
// INVALID_HANDLE_VALUE, most other calls as null; neither is closed.
struct Kernel {
    using Handle = HANDLE;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { CloseHandle(h); }
};

// Contexts the program made itself (CreateDC, CreateIC, CreateCompatibleDC):
// deleted, never released.
struct CreatedDc {
    using Handle = HDC;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { DeleteDC(h); }
};

template <class T>
struct Gdi {
    using Handle = T;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { DeleteObject(h); }
};

struct Menu {
    using Handle = HMENU;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { DestroyMenu(h); }
};

struct ImageList {
    using Handle = HIMAGELIST;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { ImageList_Destroy(h); }
};

struct RegKey {
    using Handle = HKEY;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { RegCloseKey(h); }
};

struct Printer {
    using Handle = HANDLE;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { ClosePrinter(h); }
};

// An item identifier list from the shell, allocated by COM's task allocator.
struct ItemIdList {
    using Handle = LPITEMIDLIST;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { CoTaskMemFree(h); }
};

}  // namespace traits

using KernelHandle = Owned<traits::Kernel>;
using CreatedDc = Owned<traits::CreatedDc>;
template <class T>
using GdiObject = Owned<traits::Gdi<T>>;
using Font = GdiObject<HFONT>;
using Menu = Owned<traits::Menu>;
using ImageList = Owned<traits::ImageList>;
using RegKey = Owned<traits::RegKey>;
using PrinterHandle = Owned<traits::Printer>;
using ItemIdList = Owned<traits::ItemIdList>;

// A memory context compatible with another, deleted with DeleteDC.
class MemoryDc : public CreatedDc {
public:
    explicit MemoryDc(HDC compatibleWith) : CreatedDc(CreateCompatibleDC(compatibleWith)) {}
};

// A window's context from GetDC, given back with ReleaseDC to the same window.
// For no window it is the screen's.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDc() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC Get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HWND window_;
    HDC dc_;
};

// Selects an object into a context and puts the previous one back. A context
// must not be deleted with the program's object still selected, so the
// selection is declared after the object it selects.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~Selection() {
        if (previous_ && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// Selects a palette into a context as a background palette, realizes it, and
// puts the previous one back. No palette selects nothing.
class PaletteSelection {
public:
    PaletteSelection(HDC dc, HPALETTE palette) : dc_(dc), previous_(palette ? SelectPalette(dc, palette, TRUE) : nullptr) {
        if (previous_) RealizePalette(dc_);
    }
    ~PaletteSelection() {
        if (previous_) SelectPalette(dc_, previous_, TRUE);
    }
    PaletteSelection(const PaletteSelection&) = delete;
    PaletteSelection& operator=(const PaletteSelection&) = delete;

private:
    HDC dc_;
    HPALETTE previous_;
};

// COM on the calling thread, apartment-threaded as the shell's dialogs need it,
// for the object's lifetime. Every successful initialisation is balanced, the
// repeated one (S_FALSE) too; a thread already in the multithreaded apartment
// keeps it (RPC_E_CHANGED_MODE) and owes nothing.
class ComInit {
public:
    ComInit() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComInit() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComInit(const ComInit&) = delete;
    ComInit& operator=(const ComInit&) = delete;

private:
    HRESULT result_;
};

}  // namespace vtrl::win32
