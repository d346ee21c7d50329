// Win32 backend for platform::MessagePump: takes, filters, translates and dispatches the thread's messages; leaves out accelerator tables and idle-time work.
#include "win32/callback.h"
#include "win32/win32_platform.h"

namespace vtrl::win32 {

bool Win32MessagePump::HandleOne(HWND dialog) {
    // What a procedure kept passes on here, once the system's call that ran
    // it has returned: before a message is taken (PeekMessage delivers sent
    // messages too) and after the one taken has been handled.
    CallbackErrors& errors = ThreadCallbackErrors();
    errors.RethrowPending();
    const bool handled = TakeOne(dialog);
    errors.RethrowPending();
    return handled;
}

bool Win32MessagePump::TakeOne(HWND dialog) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
        terminated_ = true;
        return true;
    }
    // A hotkey registered without a window arrives as a thread message
    // (hwnd null); whichever of the program's loops takes it must look here,
    // since dispatch would send it nowhere.
    if (msg.message == WM_HOTKEY && hotKeys_) {
        if (msg.wParam == static_cast<WPARAM>(hotKeyId_)) hotKeys_->OnHotKey();
        return true;
    }
    if (dialog && IsWindow(dialog) && IsDialogMessageW(dialog, &msg)) return true;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

void Win32MessagePump::ProcessMessages() {
    while (HandleOne()) {
    }
}

}  // namespace vtrl::win32
