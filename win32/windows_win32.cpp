// Win32 backend for platform::Windows: the foreground window and where it lies; leaves out the frame the compositor draws (newer systems count invisible resize borders in a window's rectangle) and windows of other desktops.
#include "win32/win32_platform.h"

namespace vtrl::win32 {

platform::WindowId Win32Windows::Foreground() { return ToWindowId(GetForegroundWindow()); }

std::optional<platform::WindowPlacement> Win32Windows::Placement(platform::WindowId window) {
    const HWND hwnd = ToHwnd(window);
    if (!IsWindow(hwnd)) return std::nullopt;
    RECT frame{}, client{};
    GetWindowRect(hwnd, &frame);
    GetClientRect(hwnd, &client);
    return platform::WindowPlacement{Rect{frame.left, frame.top, frame.right, frame.bottom},
                                     Rect{client.left, client.top, client.right, client.bottom}};
}

}  // namespace vtrl::win32
