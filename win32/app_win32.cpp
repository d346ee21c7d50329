// Win32 application object: the application window, the message loops and the default error box.
#include <exception>

#include "core/error.h"
#include "core/messages.h"
#include "win32/shell_win32.h"
#include "win32/text.h"

namespace vtrl::win32 {

Win32Application::Win32Application(HINSTANCE instance) : instance_(instance) {
    SetCallbackErrorBox(&errorBox_);
    icon_ = LoadIconW(instance_, L"MAINICON");
    if (!icon_) icon_ = LoadIconW(nullptr, MAKEINTRESOURCEW(32512) /* IDI_APPLICATION */);

    WNDCLASSW wc{};
    wc.lpfnWndProc = &Win32Application::WindowProc;
    wc.hInstance = instance_;
    wc.hIcon = icon_;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    wc.lpszClassName = kApplicationWindowClass;
    RegisterClassW(&wc);

    // A zero-sized captioned window: it is never seen itself, only its taskbar entry.
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2;
    window_ = CreateWindowExW(0, kApplicationWindowClass, L"", WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                              x, y, 0, 0, nullptr, nullptr, instance_, this);
}

Win32Application::~Win32Application() {
    if (window_) DestroyWindow(window_);
    SetCallbackErrorBox(nullptr);
}

void Win32Application::ProcessMessages() { pump_.ProcessMessages(); }

void Win32Application::SetTitle(const std::string& title) {
    title_ = Widen(title);
    if (window_) SetWindowTextW(window_, title_.c_str());
}

void Win32Application::SetMessageHook(platform::MessageHook hook) {
    pump_.SetHook([hook = std::move(hook)](MSG& msg, bool& handled) {
        const platform::Message m{ToHandle(msg.hwnd), msg.message, static_cast<std::uintptr_t>(msg.wParam),
                                  static_cast<std::intptr_t>(msg.lParam)};
        hook(m, handled);
    });
}

void Win32Application::Terminate() { PostQuitMessage(0); }

void Win32Application::ShowErrorBox(const std::string& text) {
    MessageBoxW(GetActiveWindow(), Widen(text).c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}

namespace {

// Waits for a message; also for one that an inner loop has already looked at
// and left in the queue, which WaitMessage would sleep through.
void WaitForMessage() { MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE); }

}  // namespace

void Win32Application::Run() {
    while (!pump_.Terminated()) {
        try {
            if (!pump_.HandleOne()) WaitForMessage();
        } catch (const std::exception& e) {
            ShowErrorBox(ErrorBoxText(e.what()));
        } catch (...) {
            ShowErrorBox(ErrorBoxText(messages::UnexpectedError()));
        }
    }
}

void Win32Application::HandleOrWait(HWND dialog) {
    if (!pump_.HandleOne(dialog)) WaitForMessage();
}

void Win32Application::FormVisibilityChanged(HWND, bool visible) {
    visibleForms_ += visible ? 1 : -1;
    if (visibleForms_ < 0) visibleForms_ = 0;
    if (!window_) return;
    if (visibleForms_ > 0)
        SetWindowPos(window_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    else
        ShowWindow(window_, SW_HIDE);
}

void Win32Application::SetCloseRequestHandler(void (*handler)(void*), void* context) {
    closeHandler_ = handler;
    closeContext_ = context;
}

LRESULT CALLBACK Win32Application::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Application*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == WM_CLOSE) {
        // The taskbar entry's close command closes the main window.
        return CallbackBoundary<LRESULT>(0, [self] {
            if (self->closeHandler_) self->closeHandler_(self->closeContext_);
            return LRESULT{0};
        });
    }
    if (msg == WM_QUERYENDSESSION) return TRUE;  // the main window answers for the program
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace vtrl::win32
