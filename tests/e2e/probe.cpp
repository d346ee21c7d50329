// A helper the end-to-end tests run beside vtrl.exe in the same Wine prefix:
// it reports the program's windows as the system sees them, sends the shell's
// tray callback, and shows a window of known size and picture to capture.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string Narrow(const wchar_t* text) {
    char out[1024];
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
    return n > 0 ? std::string(out) : std::string();
}

BOOL CALLBACK ListWindow(HWND hwnd, LPARAM) {
    wchar_t cls[128] = L"", title[256] = L"";
    GetClassNameW(hwnd, cls, 128);
    GetWindowTextW(hwnd, title, 256);
    RECT r{};
    GetWindowRect(hwnd, &r);
    RECT c{};
    GetClientRect(hwnd, &c);
    std::printf("%s|%s|%d|%ld,%ld,%ld,%ld|%ld,%ld|0x%08lX|0x%08lX|%p\n", Narrow(cls).c_str(), Narrow(title).c_str(),
                IsWindowVisible(hwnd) ? 1 : 0, r.left, r.top, r.right, r.bottom, c.right, c.bottom,
                static_cast<unsigned long>(GetWindowLongW(hwnd, GWL_STYLE)), static_cast<unsigned long>(GetWindowLongW(hwnd, GWL_EXSTYLE)),
                static_cast<void*>(GetWindow(hwnd, GW_OWNER)));
    return TRUE;
}

BOOL CALLBACK PrintStatic(HWND child, LPARAM) {
    wchar_t cls[64] = L"", text[1024] = L"";
    GetClassNameW(child, cls, 64);
    GetWindowTextW(child, text, 1024);
    if (_wcsicmp(cls, L"Static") == 0 && text[0]) std::printf("text|%s\n", Narrow(text).c_str());
    return TRUE;
}

BOOL CALLBACK PrintControl(HWND child, LPARAM) {
    wchar_t cls[64] = L"", text[1024] = L"";
    GetClassNameW(child, cls, 64);
    // Another process's edit text is only had by asking the control.
    SendMessageW(child, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    RECT r{};
    GetWindowRect(child, &r);
    long state = 0;
    if (_wcsicmp(cls, L"Button") == 0) state = static_cast<long>(SendMessageW(child, BM_GETCHECK, 0, 0));
    if (_wcsicmp(cls, L"ComboBox") == 0) state = static_cast<long>(SendMessageW(child, CB_GETCURSEL, 0, 0));
    std::printf("%d|%s|%s|%ld,%ld,%ld,%ld|%ld|%d\n", GetDlgCtrlID(child), Narrow(cls).c_str(), Narrow(text).c_str(), r.left, r.top,
                r.right, r.bottom, state, IsWindowEnabled(child) ? 1 : 0);
    return TRUE;
}

LRESULT CALLBACK PictureProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT c;
        GetClientRect(hwnd, &c);
        HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
        FillRect(dc, &c, green);
        DeleteObject(green);
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int ShowPicture(int seconds) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PictureProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = L"VtrlProbeWindow";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, L"VtrlProbeWindow", L"VtrlProbe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 120, 300, 200, nullptr,
                                nullptr, wc.hInstance, nullptr);
    RECT r;
    GetWindowRect(hwnd, &r);
    std::printf("window|%ld,%ld,%ld,%ld\n", r.left, r.top, r.right, r.bottom);
    std::fflush(stdout);
    SetTimer(hwnd, 1, static_cast<UINT>(seconds) * 1000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == hwnd) DestroyWindow(hwnd);
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"list") {
        EnumWindows(ListWindow, 0);
        return 0;
    }
    if (command == L"foreground") {
        HWND fg = GetForegroundWindow();
        if (fg) ListWindow(fg, 0);
        return 0;
    }
    if (command == L"traynotify" && argc > 2) {
        HWND main = FindWindowW(L"VistrelMainWindow", nullptr);
        if (!main) return 2;
        PostMessageW(main, WM_USER + 200, 1, static_cast<LPARAM>(std::wcstol(argv[2], nullptr, 0)));
        return 0;
    }
    if (command == L"close-app") {
        HWND app = FindWindowW(L"VistrelApplication", nullptr);
        if (!app) return 2;
        PostMessageW(app, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == L"errorbox") {
        // The message box: its caption and text; with "ok", dismissed.
        HWND box = FindWindowW(L"#32770", argc > 2 ? argv[2] : nullptr);
        if (!box) return 2;
        wchar_t title[256] = L"";
        GetWindowTextW(box, title, 256);
        std::printf("title|%s\n", Narrow(title).c_str());
        EnumChildWindows(box, PrintStatic, 0);
        if (argc > 3 && std::wstring(argv[3]) == L"ok") PostMessageW(box, WM_COMMAND, IDOK, 0);
        return 0;
    }
    if (command == L"controls") {
        // The settings dialog in front, with its controls: id, class, text, screen rectangle, state.
        HWND dialog = FindWindowW(L"VistrelEnvDialog", nullptr);
        if (!dialog) return 2;
        EnumChildWindows(dialog, PrintControl, 0);
        return 0;
    }
    if (command == L"window") return ShowPicture(argc > 2 ? std::wcstol(argv[2], nullptr, 10) : 30);
    std::fprintf(stderr, "usage: vtrl_probe list | foreground | traynotify LPARAM | close-app | errorbox [TITLE [ok]] | controls | window SECONDS\n");
    return 1;
}
