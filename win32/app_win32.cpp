// Win32 backend for platform::Application: the application window with the taskbar entry, the main loop's step and the modal steps with the hotkey hook, the default error box; leaves out accelerators and idle processing.
#include "win32/shell_win32.h"
#include "win32/text.h"

namespace vtrl::win32 {
namespace {

// Waits for a message; also for one that an inner loop has already looked at
// and left in the queue, which WaitMessage would sleep through.
void WaitForMessage() { MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE); }

}  // namespace

Win32Application::Win32Application(HINSTANCE instance) : instance_(instance) {
    icon_ = LoadIconW(instance_, L"MAINICON");
    if (!icon_) icon_ = LoadIconW(nullptr, MAKEINTRESOURCEW(32512) /* IDI_APPLICATION */);
    RegisterWindowClass(WindowClass{kApplicationWindowClass, Procedure(), instance_, icon_, nullptr});

    // A zero-sized captioned window: it is never seen itself, only its taskbar entry.
    const POINT at = CentredOnPrimaryScreen(0, 0);
    CreateFor(0, kApplicationWindowClass, L"", WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, at.x, at.y,
              0, 0, nullptr, instance_);
}

Win32Application::~Win32Application() { DestroyOwnWindow(); }

void Win32Application::ProcessMessages() { pump_.ProcessMessages(); }

void Win32Application::SetTitle(const std::string& title) {
    title_ = Widen(title);
    if (Hwnd()) SetWindowTextW(Hwnd(), title_.c_str());
}

int Win32Application::HotKeyId() const {
    // RegisterHotKey wants an identifier that no other part of the process
    // uses; a global atom's number is one. The atom is never deleted: the
    // table is the system's, and this is one entry for the process's life.
    static const ATOM atom = GlobalAddAtomW(L"morvane_test");
    return atom;
}

void Win32Application::HookHotKeys(platform::HotKeyHandler& handler) { pump_.SetHotKeyHandler(&handler, HotKeyId()); }

void Win32Application::Terminate() { PostQuitMessage(0); }

void Win32Application::ShowErrorBox(const std::string& text) {
    // The box runs its own loop, which dispatches a hotkey press to no window: it is lost.
    MessageBoxW(GetActiveWindow(), Widen(text).c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}

void Win32Application::HandleOrWait(HWND dialog) {
    if (!pump_.HandleOne(dialog)) WaitForMessage();
}

void Win32Application::FormVisibilityChanged(HWND, bool visible) {
    visibleForms_ += visible ? 1 : -1;
    if (visibleForms_ < 0) visibleForms_ = 0;
    if (!Hwnd()) return;
    if (visibleForms_ > 0)
        SetWindowPos(Hwnd(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    else
        ShowWindow(Hwnd(), SW_HIDE);
}

LRESULT Win32Application::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CLOSE:
        // The taskbar entry's close command closes the main window.
        if (closeTarget_) closeTarget_->Close();
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;  // the main window answers for the program
    default:
        return DefWindowProcW(Hwnd(), msg, wParam, lParam);
    }
}

}  // namespace vtrl::win32
