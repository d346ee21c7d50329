// Win32 backend, window plumbing: DPI scale, centring and class registration for the program's own windows; leaves out the work area (a centred window may lie under the taskbar).
#include "win32/window_util.h"

#include "win32/handles.h"

namespace vtrl::win32 {

DpiScale::DpiScale() {
    const WindowDc screen(nullptr);
    if (screen) dpi_ = GetDeviceCaps(screen.Get(), LOGPIXELSY);
}

POINT CentredOnPrimaryScreen(int width, int height) {
    // SM_CXSCREEN is the primary monitor alone, whatever others are attached.
    LONG left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    LONG top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    return POINT{left, top};
}

void RegisterWindowClass(const WindowClass& windowClass) {
    WNDCLASSW wc{};
    if (GetClassInfoW(windowClass.instance, windowClass.name, &wc)) return;
    wc.lpfnWndProc = windowClass.procedure;
    wc.hInstance = windowClass.instance;
    wc.hIcon = windowClass.icon;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    wc.hbrBackground = windowClass.background;
    wc.lpszClassName = windowClass.name;
    RegisterClassW(&wc);
}

}  // namespace vtrl::win32
