// A helper the end-to-end tests run beside vtrl.exe in the same Wine prefix:
// it reports the program's windows as the system sees them, sends the shell's
// tray callback, shows a window of known size and picture to capture, holds a
// hotkey as another program would, reports the key events that arrive, the
// DPI awareness of a window and the balloons the notification area shows.
// GetWindowDpiAwarenessContext and its kin are declared from Windows 10 on.
#define WINVER 0x0A00
#define _WIN32_WINNT 0x0A00
#include <windows.h>

#include <cstdint>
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

// A window handle as the tests write it back: hexadecimal, the same in every process.
std::string HandleText(HWND hwnd) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(hwnd)));
    return text;
}

HWND HandleOf(const wchar_t* text) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::wcstoull(text, nullptr, 0)));
}

BOOL CALLBACK ListWindow(HWND hwnd, LPARAM) {
    wchar_t cls[128] = L"", title[256] = L"";
    GetClassNameW(hwnd, cls, 128);
    GetWindowTextW(hwnd, title, 256);
    RECT r{};
    GetWindowRect(hwnd, &r);
    RECT c{};
    GetClientRect(hwnd, &c);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // class|title|visible|window rectangle|client size|style|extended style|owner|enabled|handle|client origin
    std::printf("%s|%s|%d|%ld,%ld,%ld,%ld|%ld,%ld|0x%08lX|0x%08lX|%s|%d|%s|%ld,%ld\n", Narrow(cls).c_str(), Narrow(title).c_str(),
                IsWindowVisible(hwnd) ? 1 : 0, r.left, r.top, r.right, r.bottom, c.right, c.bottom,
                static_cast<unsigned long>(GetWindowLongW(hwnd, GWL_STYLE)), static_cast<unsigned long>(GetWindowLongW(hwnd, GWL_EXSTYLE)),
                HandleText(GetWindow(hwnd, GW_OWNER)).c_str(), IsWindowEnabled(hwnd) ? 1 : 0, HandleText(hwnd).c_str(), origin.x,
                origin.y);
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
    if (seconds > 0) SetTimer(hwnd, 1, static_cast<UINT>(seconds) * 1000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == hwnd) DestroyWindow(hwnd);
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

BOOL CALLBACK FirstVisibleDialog(HWND hwnd, LPARAM found) {
    wchar_t cls[64] = L"";
    GetClassNameW(hwnd, cls, 64);
    if (wcscmp(cls, L"VistrelEnvDialog") != 0 || !IsWindowVisible(hwnd)) return TRUE;
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
}

// Holds a hotkey as another program would, and reports each press.
int HoldHotKey(UINT virtualKey) {
    if (!RegisterHotKey(nullptr, 1, 0, virtualKey)) {
        std::printf("hotkey|refused|%lu\n", GetLastError());
        std::fflush(stdout);
        return 3;
    }
    std::printf("hotkey|registered\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_HOTKEY) {
            std::printf("hotkey|pressed\n");
            std::fflush(stdout);
        }
        DispatchMessageW(&msg);
    }
    return 0;
}

LRESULT CALLBACK KeyHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp);
        const bool up = wp == WM_KEYUP || wp == WM_SYSKEYUP;
        std::printf("key|%s|0x%02lX\n", up ? "up" : "down", static_cast<unsigned long>(key->vkCode));
        std::fflush(stdout);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

// Reports every key event that reaches the system, each repeat of a held key included.
int WatchKeys() {
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyHook, GetModuleHandleW(nullptr), 0);
    if (!hook) return 3;
    std::printf("keys|watching\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    UnhookWindowsHookEx(hook);
    return 0;
}

// The window or thread asked about went away while it was being read.
int Gone(const wchar_t* what) {
    std::printf("%s|gone\n", Narrow(what).c_str());
    return 4;
}

// A balloon is a tooltip control of the shell's with the balloon style.
BOOL CALLBACK FindBalloon(HWND hwnd, LPARAM found) {
    wchar_t cls[64] = L"";
    GetClassNameW(hwnd, cls, 64);
    if (wcscmp(cls, L"tooltips_class32") != 0 || !IsWindowVisible(hwnd) || !(GetWindowLongW(hwnd, GWL_STYLE) & 0x40 /*TTS_BALLOON*/))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
}

// Reports every balloon that shows within the time, each once, with its
// text: the control answers WM_GETTEXT with the tip it shows, also to
// another process, where GetWindowText would read only a caption.
int WatchBalloons(long seconds) {
    const ULONGLONG limit = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    std::printf("balloon|watching\n");
    std::fflush(stdout);
    HWND last = nullptr;
    std::wstring lastText;
    while (GetTickCount64() < limit) {
        HWND balloon = nullptr;
        EnumWindows(FindBalloon, reinterpret_cast<LPARAM>(&balloon));
        if (balloon) {
            wchar_t text[512] = L"";
            DWORD_PTR got = 0;
            SendMessageTimeoutW(balloon, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &got);
            // Empty while the shell fills or takes down the balloon.
            if (text[0] && (balloon != last || lastText != text)) {
                std::printf("balloon|%s\n", Narrow(text).c_str());
                std::fflush(stdout);
                last = balloon;
                lastText = text;
            }
        } else {
            last = nullptr;
            lastText.clear();
        }
        Sleep(20);
    }
    std::printf("balloon|end\n");
    return 0;
}

}  // namespace

// Exit status: 0 done, 1 usage, 2 the window asked about is not there, 3 the system refused,
// 4 what was being read went away meanwhile (the answer then says "gone").
int AwarenessOf(HWND hwnd) { return static_cast<int>(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(hwnd))); }

// Asks for a plain window at a known place and size and reads its rectangle
// back: whether this system puts a window where a program asks, at the
// display scale it runs at.
int ReportPlacement() {
    HWND hwnd = CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_VISIBLE, 600, 300, 300, 200, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return 3;
    RECT r{};
    GetWindowRect(hwnd, &r);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // placement|asked|got|the screen's DPI
    std::printf("placement|600,300,900,500|%ld,%ld,%ld,%ld|%d\n", r.left, r.top, r.right, r.bottom, dpi);
    DestroyWindow(hwnd);
    return 0;
}

// Waits until a window of the class shows, then reports the awareness its
// process runs with (0 unaware, 1 system, 2 per-monitor, -1 when this system
// does not tell), the DPI it was made for (the screen's for an aware window,
// 96 for an unaware one), its rectangle and its client size: the about panel
// shows for a moment only. Last, the same two readings of a hidden window of
// this system-aware process and the DPI of one made by an unaware thread:
// whether this system tells a window's awareness or its DPI at all.
int ReportAwareness(const wchar_t* windowClass) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    HWND own = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr);
    const DPI_AWARENESS_CONTEXT aware = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_UNAWARE);
    HWND unaware = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr);
    SetThreadDpiAwarenessContext(aware);
    const ULONGLONG limit = GetTickCount64() + 60000;
    std::printf("awareness|watching\n");
    std::fflush(stdout);
    HWND hwnd = nullptr;
    while (!(hwnd = FindWindowW(windowClass, nullptr)) || !IsWindowVisible(hwnd))
        if (GetTickCount64() > limit) return 2; else Sleep(2);
    const int awareness = AwarenessOf(hwnd);
    const UINT dpi = GetDpiForWindow(hwnd);
    RECT r{}, c{};
    GetWindowRect(hwnd, &r);
    GetClientRect(hwnd, &c);
    // awareness|awareness|rectangle|client size|own awareness|DPI|own DPI|unaware DPI
    std::printf("awareness|%d|%ld,%ld,%ld,%ld|%ld,%ld|%d|%u|%u|%u\n", awareness, r.left, r.top, r.right, r.bottom, c.right,
                c.bottom, AwarenessOf(own), dpi, GetDpiForWindow(own), GetDpiForWindow(unaware));
    DestroyWindow(unaware);
    DestroyWindow(own);
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    // Rectangles of other programs' windows in physical pixels, as the
    // program reads them, whatever scale the display has.
    SetProcessDPIAware();
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"awareness" && argc > 2) return ReportAwareness(argv[2]);
    if (command == L"placement") return ReportPlacement();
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
        if (!PostMessageW(main, WM_USER + 200, 1, static_cast<LPARAM>(std::wcstol(argv[2], nullptr, 0)))) return 3;
        return 0;
    }
    if (command == L"close-app") {
        HWND app = FindWindowW(L"VistrelApplication", nullptr);
        if (!app) return 2;
        if (!PostMessageW(app, WM_CLOSE, 0, 0)) return 3;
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
        if (argc > 3 && std::wstring(argv[3]) == L"ok" && !PostMessageW(box, WM_COMMAND, IDOK, 0)) return 3;
        return 0;
    }
    if (command == L"controls") {
        // A settings dialog with its controls: id, class, text, screen rectangle, state, enabled.
        // The one given by its handle, or else the topmost one on screen.
        HWND dialog = nullptr;
        if (argc > 2)
            dialog = HandleOf(argv[2]);
        else
            EnumWindows(FirstVisibleDialog, reinterpret_cast<LPARAM>(&dialog));
        if (!dialog || !IsWindow(dialog)) return 2;
        EnumChildWindows(dialog, PrintControl, 0);
        return 0;
    }
    if (command == L"focus") {
        // The foreground thread's keyboard focus and active window, and whether a menu of it is open.
        // While windows change hands there can be no foreground thread for a
        // moment, or the focus window be destroyed between two of these calls:
        // that is "gone" (exit 4); every other failure is the system's.
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(0, &info)) return GetForegroundWindow() ? 3 : Gone(L"focus");
        wchar_t cls[64] = L"";
        if (info.hwndFocus && !GetClassNameW(info.hwndFocus, cls, 64)) return Gone(L"focus");
        const int id = info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : 0;
        if (info.hwndFocus && !IsWindow(info.hwndFocus)) return Gone(L"focus");
        std::printf("focus|%d|%s|%s|%s|%lu\n", id, Narrow(cls).c_str(), HandleText(info.hwndFocus).c_str(),
                    HandleText(info.hwndActive).c_str(), static_cast<unsigned long>(info.flags));
        return 0;
    }
    if (command == L"showtime" && argc > 2) {
        // How long a window of the class stays visible, timed here in one
        // process: a poll from outside adds a process start to every look.
        const ULONGLONG limit = GetTickCount64() + 60000;
        const auto visible = [&] {
            HWND w = FindWindowW(argv[2], nullptr);
            return w && IsWindowVisible(w);
        };
        std::printf("showtime|watching\n");
        std::fflush(stdout);
        while (!visible())
            if (GetTickCount64() > limit) return 2; else Sleep(2);
        const ULONGLONG shown = GetTickCount64();
        while (visible())
            if (GetTickCount64() > limit) return 2; else Sleep(2);
        std::printf("showtime|%llu\n", GetTickCount64() - shown);
        return 0;
    }
    if (command == L"window") return ShowPicture(argc > 2 ? std::wcstol(argv[2], nullptr, 10) : 30);
    if (command == L"hotkeystate" && argc > 2) {
        // Whether some program holds the key without modifiers: a registration of our own is refused then.
        const UINT key = static_cast<UINT>(std::wcstoul(argv[2], nullptr, 0));
        if (RegisterHotKey(nullptr, 2, 0, key)) {
            UnregisterHotKey(nullptr, 2);
            std::printf("free\n");
            return 0;
        }
        if (GetLastError() != ERROR_HOTKEY_ALREADY_REGISTERED) return 3;
        std::printf("taken\n");
        return 0;
    }
    if (command == L"hotkey" && argc > 2) return HoldHotKey(static_cast<UINT>(std::wcstoul(argv[2], nullptr, 0)));
    if (command == L"keys") return WatchKeys();
    if (command == L"version") {
        // The system's build as programs read it: ntdll's own answer.
        using VersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
        const auto version = reinterpret_cast<VersionFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        if (!version || version(&info) != 0) return 3;
        std::printf("version|%lu.%lu.%lu\n", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
        return 0;
    }
    if (command == L"balloons" && argc > 2) return WatchBalloons(std::wcstol(argv[2], nullptr, 10));
    std::fprintf(stderr,
                 "usage: vtrl_probe list | foreground | focus | traynotify LPARAM | close-app | errorbox [TITLE [ok]] | controls [HWND]\n"
                 "                  | window SECONDS (0: until ended) | hotkey VK | hotkeystate VK | keys | showtime CLASS\n"
                 "                  | awareness CLASS | placement | balloons SECONDS | version\n");
    return 1;
}
