// Win32 backend for platform::Windows: the foreground window and where it lies, with the frame the compositor draws where it answers; leaves out windows of other desktops.
#include <dwmapi.h>

#include <type_traits>

#include "win32/system_library.h"
#include "win32/win32_platform.h"

namespace vtrl::win32 {
namespace {

// dwmapi.dll is loaded at run time: the shipped build imports only DLLs that
// every supported system has, and an answer of none means GetWindowRect.
using FrameAttributeFunction = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);
static_assert(std::is_same_v<FrameAttributeFunction, decltype(&DwmGetWindowAttribute)>,
              "the looked-up function needs the system's type, WINAPI included");

FrameAttributeFunction FrameAttribute() {
    // Loaded once and kept for the life of the process.
    static const HMODULE dwmapi = LoadSystemLibrary(L"dwmapi.dll");
    if (!dwmapi) return nullptr;
    // Through the generic function type, which converts to any other without a warning.
    static const auto function = reinterpret_cast<FrameAttributeFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(dwmapi, "DwmGetWindowAttribute")));
    return function;
}

// The frame as drawn, without the invisible resize borders that newer systems
// count in the window rectangle; nothing where the compositor does not answer.
std::optional<Rect> VisibleFrame(HWND hwnd) {
    const FrameAttributeFunction attribute = FrameAttribute();
    if (!attribute) return std::nullopt;
    RECT bounds{};
    if (FAILED(attribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &bounds, sizeof bounds))) return std::nullopt;
    return Rect{bounds.left, bounds.top, bounds.right, bounds.bottom};
}

}  // namespace

platform::WindowId Win32Windows::Foreground() { return ToWindowId(GetForegroundWindow()); }

std::optional<platform::WindowPlacement> Win32Windows::Placement(platform::WindowId window) {
    const HWND hwnd = ToHwnd(window);
    if (!IsWindow(hwnd)) return std::nullopt;
    RECT frame{}, client{};
    GetWindowRect(hwnd, &frame);
    GetClientRect(hwnd, &client);
    return platform::WindowPlacement{Rect{frame.left, frame.top, frame.right, frame.bottom},
                                     Rect{client.left, client.top, client.right, client.bottom}, VisibleFrame(hwnd)};
}

}  // namespace vtrl::win32
