// Win32 main window: the borderless about panel, its splash timer, the tray menu and the close sequence.
#include <exception>

#include "win32/handles.h"
#include "win32/shell_win32.h"
#include "win32/text.h"

namespace vtrl::win32 {
namespace {

constexpr UINT_PTR kSplashTimerId = 1;
// The panel's layout at 96 dots per inch.
constexpr int kClientWidth = 168, kClientHeight = 70;
constexpr wchar_t kFontFace[] = L"MS UI Gothic";

HFONT MakeFont(int pixelHeight, bool bold) {
    return CreateFontW(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kFontFace);
}

}  // namespace

Win32MainWindow::Win32MainWindow(Win32Application& app) : app_(app) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Win32MainWindow::WindowProc;
    wc.hInstance = app_.Instance();
    wc.hIcon = app_.Icon();
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kMainWindowClass;
    RegisterClassW(&wc);
    WindowDc screen(nullptr);
    if (screen.Get()) dpi_ = GetDeviceCaps(screen.Get(), LOGPIXELSY);
}

Win32MainWindow::~Win32MainWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
}

int Win32MainWindow::Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }

platform::WindowHandle Win32MainWindow::Handle() {
    if (!hwnd_) {
        // Owned by the application window, so it has no taskbar entry of its own.
        hwnd_ = CreateWindowExW(0, kMainWindowClass, app_.Title().c_str(), WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                                Scale(kClientWidth), Scale(kClientHeight), app_.Window(), nullptr, app_.Instance(), this);
    }
    return ToHandle(hwnd_);
}

void Win32MainWindow::ShowCentred() {
    Handle();
    const int w = Scale(kClientWidth), h = Scale(kClientHeight);
    int left = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    int top = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    SetWindowPos(hwnd_, nullptr, left, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    app_.FormVisibilityChanged(hwnd_, true);
}

void Win32MainWindow::Hide() {
    if (!hwnd_ || !IsWindowVisible(hwnd_)) return;
    ShowWindow(hwnd_, SW_HIDE);
    app_.FormVisibilityChanged(hwnd_, false);
}

void Win32MainWindow::SetForeground() { SetForegroundWindow(hwnd_); }

platform::Point Win32MainWindow::CursorPos() {
    POINT p{};
    GetCursorPos(&p);
    return platform::Point{p.x, p.y};
}

int Win32MainWindow::TrackPopupMenu(const std::vector<platform::MenuEntry>& entries, platform::Point at) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].caption == "-") {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            const UINT flags = MF_STRING | (entries[i].checked ? MF_CHECKED : MF_UNCHECKED);
            AppendMenuW(menu, flags, i + 1, Widen(entries[i].caption).c_str());
        }
    }
    const int command = ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, hwnd_, nullptr);
    DestroyMenu(menu);
    // Lets the menu close properly when the user clicks elsewhere next time.
    PostMessageW(hwnd_, WM_NULL, 0, 0);
    return command - 1;
}

void Win32MainWindow::StartTimer(unsigned milliseconds) { SetTimer(hwnd_, kSplashTimerId, milliseconds, nullptr); }

void Win32MainWindow::StopTimer() { KillTimer(hwnd_, kSplashTimerId); }

void Win32MainWindow::Close() {
    if (events_ && !events_->OnCloseQuery()) return;
    // The main window's close ends the application.
    app_.Terminate();
}

void Win32MainWindow::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    RECT client;
    GetClientRect(hwnd_, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    DrawIconEx(dc, Scale(2), Scale(6), app_.Icon(), Scale(32), Scale(32), 0, nullptr, DI_NORMAL);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    {
        GdiObject<HFONT> bold(MakeFont(Scale(13), true));
        Selection select(dc, bold.Get());
        TextOutW(dc, Scale(38), Scale(6), L"Vistrel", 7);
    }
    {
        GdiObject<HFONT> regular(MakeFont(Scale(12), false));
        Selection select(dc, regular.Get());
        static const wchar_t version[] = L"Version 1.00";
        static const wchar_t notice[] = L"(C) 2026 Morvane";
        TextOutW(dc, Scale(86), Scale(27), version, static_cast<int>(wcslen(version)));
        TextOutW(dc, Scale(19), Scale(51), notice, static_cast<int>(wcslen(notice)));
    }
    EndPaint(hwnd_, &ps);
}

LRESULT Win32MainWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_TIMER:
        if (wParam == kSplashTimerId && events_) events_->OnTimer();
        return 0;
    case WM_CLOSE:
        Close();
        return 0;
    case WM_QUERYENDSESSION:
        // The log-off question runs the same close query, so the settings are saved then too.
        return events_ ? (events_->OnCloseQuery() ? TRUE : FALSE) : TRUE;
    case WM_ENDSESSION:
        if (wParam) app_.Terminate();
        return 0;
    default:
        break;
    }
    if (msg == 1224 /* WM_TRAYNOTIFY */ && events_) {
        events_->OnTrayNotify(static_cast<std::uintptr_t>(wParam), static_cast<std::intptr_t>(lParam));
        return 0;
    }
    return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

LRESULT CALLBACK Win32MainWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        reinterpret_cast<Win32MainWindow*>(create->lpCreateParams)->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // Errors never cross the system's dispatch: they are shown here. A close
    // query that failed lets the session end wait.
    return CallbackBoundary<LRESULT>(msg == WM_QUERYENDSESSION ? FALSE : 0,
                                     [&] { return self->OnMessage(msg, wParam, lParam); });
}

}  // namespace vtrl::win32
