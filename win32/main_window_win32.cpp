// Win32 backend for platform::MainWindow: the borderless about panel, its splash timer, the tray callback, the popup menu and the close sequence; leaves out DPI changes while shown and the panel's keyboard (it never takes the focus).
#include <exception>

#include "core/texts.h"
#include "win32/handles.h"
#include "win32/shell_win32.h"
#include "win32/text.h"

namespace vtrl::win32 {
namespace {

constexpr UINT_PTR kSplashTimerId = 1;
// The panel's layout at 96 dots per inch.
constexpr int kClientWidth = 168, kClientHeight = 70;
constexpr wchar_t kFontFace[] = L"MS UI Gothic";

Font MakeFont(int pixelHeight, bool bold) {
    // A negative height asks for the character height without the internal leading.
    return Font(CreateFontW(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kFontFace));
}

void PaintText(HDC dc, int x, int y, const char* utf8) {
    const std::wstring text = Widen(utf8);
    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

Win32MainWindow::Win32MainWindow(Win32Application& app) : app_(app) {
    RegisterWindowClass(WindowClass{kMainWindowClass, Procedure(), app_.Instance(), app_.Icon(),
                                    reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)});
}

Win32MainWindow::~Win32MainWindow() { DestroyOwnWindow(); }

HWND Win32MainWindow::Handle() {
    if (!Hwnd()) {
        // Owned by the application window, so it has no taskbar entry of its own.
        CreateFor(0, kMainWindowClass, app_.Title().c_str(), WS_POPUP | WS_CLIPCHILDREN, 0, 0, scale_(kClientWidth),
                  scale_(kClientHeight), app_.Window(), app_.Instance());
    }
    return Hwnd();
}

void Win32MainWindow::ShowCentred() {
    const HWND window = Handle();
    const int w = scale_(kClientWidth), h = scale_(kClientHeight);
    const POINT at = CentredOnPrimaryScreen(w, h);
    SetWindowPos(window, nullptr, at.x, at.y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    app_.FormVisibilityChanged(window, true);
}

void Win32MainWindow::Hide() {
    if (!Hwnd() || !IsWindowVisible(Hwnd())) return;
    ShowWindow(Hwnd(), SW_HIDE);
    app_.FormVisibilityChanged(Hwnd(), false);
}

void Win32MainWindow::SetForeground() { SetForegroundWindow(Hwnd()); }

platform::Point Win32MainWindow::CursorPos() {
    POINT p{};
    GetCursorPos(&p);
    return platform::Point{p.x, p.y};
}

int Win32MainWindow::TrackPopupMenu(const std::vector<platform::MenuEntry>& entries, platform::Point at) {
    const Menu menu(CreatePopupMenu());
    if (!menu) return -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].caption == "-") {
            AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
        } else {
            // Commands count from 1: TrackPopupMenu returns 0 for none chosen.
            const UINT flags = MF_STRING | (entries[i].checked ? MF_CHECKED : MF_UNCHECKED);
            AppendMenuW(menu.Get(), flags, i + 1, Widen(entries[i].caption).c_str());
        }
    }
    // The menu's own loop runs until a choice or a click elsewhere; the latter
    // reaches it only while the owner is the foreground window (the caller
    // made it so), and the WM_NULL after it lets the next menu close properly.
    // The loop is the system's: a hotkey press meanwhile is lost.
    int command = 0;
    {
        // An error kept while it runs ends it, unchosen.
        const CallbackErrors::SystemLoop loop(ThreadCallbackErrors(), [] { EndMenu(); });
        command = ::TrackPopupMenu(menu.Get(), TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, Hwnd(), nullptr);
    }
    PostMessageW(Hwnd(), WM_NULL, 0, 0);
    return command - 1;
}

void Win32MainWindow::StartSplashTimer(unsigned milliseconds) { SetTimer(Hwnd(), kSplashTimerId, milliseconds, nullptr); }

void Win32MainWindow::StopSplashTimer() { KillTimer(Hwnd(), kSplashTimerId); }

void Win32MainWindow::Close() {
    if (events_ && !events_->OnCloseQuery()) return;
    // The main window's close ends the application.
    app_.Terminate();
}

void Win32MainWindow::Paint() {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(Hwnd(), &ps);
    RECT client;
    GetClientRect(Hwnd(), &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    DrawIconEx(dc, scale_(2), scale_(6), app_.Icon(), scale_(32), scale_(32), 0, nullptr, DI_NORMAL);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    {
        const Font bold = MakeFont(scale_(13), true);
        const Selection select(dc, bold.Get());
        PaintText(dc, scale_(38), scale_(6), text::kAboutName);
    }
    {
        const Font regular = MakeFont(scale_(12), false);
        const Selection select(dc, regular.Get());
        PaintText(dc, scale_(86), scale_(27), text::kAboutVersion);
        PaintText(dc, scale_(19), scale_(51), text::kAboutNotice);
    }
    EndPaint(Hwnd(), &ps);
}

LRESULT Win32MainWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_TIMER:
        if (wParam == kSplashTimerId && events_) events_->OnSplashTimer();
        return 0;
    case WM_CLOSE:
        Close();
        return 0;
    case WM_QUERYENDSESSION:
        // The log-off question runs the same close query, so the settings are
        // saved then too. An error there answers FALSE: the session waits.
        return events_ ? (events_->OnCloseQuery() ? TRUE : FALSE) : TRUE;
    case WM_ENDSESSION:
        if (wParam) app_.Terminate();
        return 0;
    case kTrayCallbackMessage:
        // Only the press of the right button opens the menu; moves, clicks
        // and releases are ignored.
        if (lParam == WM_RBUTTONDOWN && events_) events_->OnTrayMenuRequested();
        return 0;
    default:
        return DefWindowProcW(Hwnd(), msg, wParam, lParam);
    }
}

}  // namespace vtrl::win32
