// Win32 window service: the foreground window and its rectangles.
#include "win32/win32_platform.h"

namespace vtrl::win32 {

platform::WindowHandle Win32Windows::ForegroundWindow() { return ToHandle(GetForegroundWindow()); }

bool Win32Windows::Exists(platform::WindowHandle window) { return IsWindow(ToHwnd(window)) != FALSE; }

Rect Win32Windows::WindowRect(platform::WindowHandle window) {
    RECT r{};
    GetWindowRect(ToHwnd(window), &r);
    return Rect{r.left, r.top, r.right, r.bottom};
}

Rect Win32Windows::ClientRect(platform::WindowHandle window) {
    RECT r{};
    GetClientRect(ToHwnd(window), &r);
    return Rect{r.left, r.top, r.right, r.bottom};
}

}  // namespace vtrl::win32
