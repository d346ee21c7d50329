// Win32 backend, window plumbing shared by the program's own windows: the window-procedure trampoline, class registration, centring on the primary screen, scaling to the screen's DPI; leaves out per-monitor DPI and DPI changes while the program runs.
#pragma once
#include <windows.h>

#include "win32/callback.h"

namespace vtrl::win32 {

// Layouts are given at 96 dots per inch and scaled by the screen's logical
// DPI (LOGPIXELSY), read once when the object is made: the system-DPI model,
// in which a change of setting takes effect at the next start.
class DpiScale {
public:
    DpiScale();
    int operator()(int pixels) const { return MulDiv(pixels, dpi_, 96); }

private:
    int dpi_ = 96;
};

// The top-left corner that centres a window of this size on the primary
// screen, kept on the screen when the window is larger.
POINT CentredOnPrimaryScreen(int width, int height);

struct WindowClass {
    const wchar_t* name;
    WNDPROC procedure;
    HINSTANCE instance;
    HICON icon = nullptr;
    HBRUSH background = nullptr;
};
// Registers the class with the arrow cursor, unless the module has it already
// (a second application or dialog object of the same process).
void RegisterWindowClass(const WindowClass& windowClass);

// The trampoline between a window class and the object behind the window.
// Derived implements `LRESULT OnMessage(UINT, WPARAM, LPARAM)` (befriending
// this template if private) and creates its window with CreateFor, whose
// class was registered with Procedure(). From WM_NCCREATE on, every message
// reaches OnMessage inside the callback boundary; an error there is kept for
// the message pump and the system gets 0. After WM_NCDESTROY the object no
// longer has a window.
template <class Derived>
class MessageWindow {
public:
    HWND Hwnd() const { return hwnd_; }

protected:
    MessageWindow() = default;
    ~MessageWindow() = default;
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    static WNDPROC Procedure() { return &WindowProc; }

    HWND CreateFor(DWORD exStyle, const wchar_t* windowClass, const wchar_t* title, DWORD style, int x, int y, int width,
                   int height, HWND owner, HINSTANCE instance) {
        Derived* self = static_cast<Derived*>(this);
        return CreateWindowExW(exStyle, windowClass, title, style, x, y, width, height, owner, nullptr, instance, self);
    }

    void DestroyOwnWindow() {
        if (hwnd_) DestroyWindow(hwnd_);  // clears hwnd_ through WM_NCDESTROY
    }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_NCCREATE) {
            auto* created = static_cast<Derived*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
            // Messages arrive before CreateWindowEx returns, and their handling
            // already needs the window.
            static_cast<MessageWindow*>(created)->hwnd_ = hwnd;
        }
        // WM_GETMINMAXINFO comes before WM_NCCREATE, when nothing is attached yet.
        auto* self = reinterpret_cast<Derived*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
        const LRESULT result = CallbackBoundary<LRESULT>(0, [&] { return self->OnMessage(msg, wParam, lParam); });
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            static_cast<MessageWindow*>(self)->hwnd_ = nullptr;
        }
        return result;
    }

    HWND hwnd_ = nullptr;
};

}  // namespace vtrl::win32
