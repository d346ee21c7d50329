// Win32 message pump: take, hook, translate and dispatch the thread's messages.
#include "win32/win32_platform.h"

namespace vtrl::win32 {

bool Win32MessagePump::HandleOne(HWND dialog) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
        terminated_ = true;
        return true;
    }
    bool handled = false;
    if (hook_) hook_(msg, handled);
    if (!handled && dialog && IsWindow(dialog) && IsDialogMessageW(dialog, &msg)) handled = true;
    if (!handled) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

void Win32MessagePump::ProcessMessages() {
    while (HandleOne()) {
    }
}

}  // namespace vtrl::win32
