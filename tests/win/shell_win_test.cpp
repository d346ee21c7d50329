// Windows-side tests of the resident shell's backend: the hotkey hook in the
// application's loops, the registered keys, the main window's reports and the
// close request through the application window.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "shell/main_loop.h"
#include "win32/shell_win32.h"

namespace vtrl {
namespace {

// Drives the Win32 shell backend with real messages and checks what comes out at its interfaces. A
// test posts, sends or provokes a message, pumps the queue through ProcessMessages or RunMainLoop
// where needed, and then looks at what a recording handler noted. Hotkey presses pass the
// application's hook to a HotKeyHandler; tray, timer and close messages pass the windows to
// MainWindowEvents. The application object is built first, since the hotkeys and the main window
// are constructed from it.
class CountingHandler : public platform::HotKeyHandler {
public:
    void OnHotKey() override {
        ++presses;
        // Runs after the count is raised, so the callback sees the current press included; the
        // main-loop test decides by that number when to end.
        if (then) then();
    }
    int presses = 0;
    std::function<void()> then;
};

// A window of the test's own that counts the hotkey messages dispatched to it.
class CountingWindow {
public:
    CountingWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VtrlTestHotKeyCounter";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
        // The counter is static because the window procedure has no instance to reach, so each new
        // window starts it again from zero.
        dispatched = 0;
    }
    ~CountingWindow() { DestroyWindow(hwnd_); }
    CountingWindow(const CountingWindow&) = delete;
    CountingWindow& operator=(const CountingWindow&) = delete;
    HWND Get() const { return hwnd_; }
    static inline int dispatched = 0;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_HOTKEY) ++dispatched;
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    HWND hwnd_;
};

void Drain(win32::Win32Application& app) { app.ProcessMessages(); }

TEST(ApplicationWin, TheHookTakesEveryHotKeyPressAndHandsOnOnlyOurs) {
    win32::Win32Application app(GetModuleHandleW(nullptr));
    CountingWindow window;
    CountingHandler handler;
    const WPARAM ours = static_cast<WPARAM>(app.HotKeyId());
    ASSERT_NE(ours, 0u) << "no atom for the hotkey";

    // Without the hook, a press reaches the window it was sent to.
    PostMessageW(window.Get(), WM_HOTKEY, ours + 1, 0);
    // A control step: it shows that the window does count what reaches it, so an unchanged count
    // later means that the hook kept the messages back.
    Drain(app);
    EXPECT_EQ(CountingWindow::dispatched, 1);

    app.HookHotKeys(handler);
    PostMessageW(window.Get(), WM_HOTKEY, ours + 1, 0);                  // another program's identifier
    PostThreadMessageW(GetCurrentThreadId(), WM_HOTKEY, ours + 2, 0);    // another part of this one
    PostThreadMessageW(GetCurrentThreadId(), WM_HOTKEY, ours, 0);        // ours, as RegisterHotKey posts it
    PostMessageW(window.Get(), WM_HOTKEY, ours, 0);                       // ours, wherever it was sent
    Drain(app);
    // Of the four messages, the two carrying our identifier reach the handler. The other two reach
    // neither handler nor window, which leaves the window's count at the 1 from before the hook.
    EXPECT_EQ(handler.presses, 2);
    EXPECT_EQ(CountingWindow::dispatched, 1) << "a hotkey press was dispatched past the hook";
}

TEST(ApplicationWin, TheHotKeyIdIsOneAtomForTheProcess) {
    int first = 0;
    {
        win32::Win32Application app(GetModuleHandleW(nullptr));
        first = app.HotKeyId();
    }
    // The first application is already destroyed here, so the same number must come from the
    // atom's name and not from a living object.
    win32::Win32Application again(GetModuleHandleW(nullptr));
    EXPECT_EQ(again.HotKeyId(), first);
    // GlobalFindAtomW only looks the name up and adds nothing; it gives 0 for an unknown name, so
    // a match proves that the identifier is a registered global atom.
    EXPECT_EQ(GlobalFindAtomW(L"morvane_test"), static_cast<ATOM>(first));
}

TEST(ApplicationWin, TheMainLoopHandsHotKeysOnUntilTheApplicationEnds) {
    win32::Win32Application app(GetModuleHandleW(nullptr));
    CountingHandler handler;
    app.HookHotKeys(handler);
    // Each press posts the next one from inside the loop: presses 1 and 2 queue another, press 3
    // ends the application. A loop that handled just one message or missed the end would fail
    // here.
    handler.then = [&] {
        if (handler.presses < 3)
            PostThreadMessageW(GetCurrentThreadId(), WM_HOTKEY, static_cast<WPARAM>(app.HotKeyId()), 0);
        else
            app.Terminate();
    };
    // Queued before the loop starts; it waits in the thread's queue and sets the chain going.
    PostThreadMessageW(GetCurrentThreadId(), WM_HOTKEY, static_cast<WPARAM>(app.HotKeyId()), 0);
    RunMainLoop(app);
    EXPECT_EQ(handler.presses, 3);
    EXPECT_TRUE(app.Terminated());
}

// Each key of the table is registered as its own virtual key: while the
// program holds it, nobody else can register it.
TEST(HotKeysWin, RegistersEachKeyOfTheTableForTheThread) {
    win32::Win32Application app(GetModuleHandleW(nullptr));
    win32::Win32HotKeys hotKeys(app);
    const struct {
        HotKey key;
        UINT virtualKey;
    } cases[] = {{HotKey::PrintScreen, VK_SNAPSHOT}, {HotKey::F12, VK_F12}, {HotKey::Home, VK_HOME}};
    // Global string atoms lie from 0xC000 upwards, so this identifier cannot clash with the
    // application's own.
    constexpr int kProbeId = 0x3F00;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "virtual key " << c.virtualKey);
        // Taking the key once shows that it is free, so the refusal after Register can only come
        // from the program's registration. The probe must let go again before Register, or it
        // would itself be the holder.
        ASSERT_TRUE(RegisterHotKey(nullptr, kProbeId, 0, c.virtualKey)) << "the key is not free to begin with";
        UnregisterHotKey(nullptr, kProbeId);
        hotKeys.Register(c.key);
        EXPECT_FALSE(RegisterHotKey(nullptr, kProbeId, 0, c.virtualKey));
        hotKeys.Unregister();
        EXPECT_TRUE(RegisterHotKey(nullptr, kProbeId, 0, c.virtualKey));
        UnregisterHotKey(nullptr, kProbeId);
    }
}

TEST(HotKeysWin, APressOfTheRegisteredKeyReachesTheHandler) {
    win32::Win32Application app(GetModuleHandleW(nullptr));
    win32::Win32HotKeys hotKeys(app);
    CountingHandler handler;
    app.HookHotKeys(handler);
    hotKeys.Register(HotKey::F12);
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_F12;
    // The release is sent along with the press, so that F12 does not stay down for whatever runs
    // next.
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
    // Injected input arrives some time after SendInput returns, so the queue is polled for about
    // two seconds at most, ending at the first press.
    for (int i = 0; i < 100 && handler.presses == 0; ++i) {
        app.ProcessMessages();
        Sleep(20);
    }
    hotKeys.Unregister();
    EXPECT_EQ(handler.presses, 1);
}

// One log for all the events keeps their order and shows unwanted ones too; mayClose is the answer
// given to the close query.
class RecordingMainEvents : public platform::MainWindowEvents {
public:
    void OnSplashTimer() override { log.push_back("timer"); }
    void OnTrayMenuRequested() override { log.push_back("menu"); }
    bool OnCloseQuery() override {
        log.push_back("close query");
        return mayClose;
    }
    std::vector<std::string> log;
    bool mayClose = true;
};

class MainWindowWinTest : public ::testing::Test {
protected:
    MainWindowWinTest() : app(GetModuleHandleW(nullptr)), window(app) {
        app.SetTitle("Vistrel");
        window.SetEvents(&events);
        // Connects the application window's close request to the main window's query; the close
        // test below depends on it.
        app.SetCloseRequestTarget(window);
    }
    // The events object is declared last and so destroyed first. Detaching it here keeps the
    // window, which goes after it, from calling into a dead object.
    ~MainWindowWinTest() override { window.SetEvents(nullptr); }

    win32::Win32Application app;
    win32::Win32MainWindow window;
    RecordingMainEvents events;
};

TEST_F(MainWindowWinTest, IsAHiddenBorderlessWindowOwnedByTheApplicationWindow) {
    const HWND hwnd = reinterpret_cast<HWND>(window.Id());
    ASSERT_NE(hwnd, nullptr);
    // Repeated calls must name the same window, or the handle taken above would no longer be the
    // one under test.
    EXPECT_EQ(window.Id(), window.Id());
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(GetWindow(hwnd, GW_OWNER), app.Window());
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_BORDER | WS_THICKFRAME), 0);
    wchar_t title[32] = {};
    GetWindowTextW(hwnd, title, 32);
    EXPECT_EQ(std::wstring(title), L"Vistrel");

    window.ShowCentred();
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(IsWindowVisible(app.Window())) << "no taskbar entry while the panel shows";
    RECT r{};
    GetWindowRect(hwnd, &r);
    // Left plus right is twice the centre, so it is compared with the whole screen width and
    // nothing is halved. The 1 allows for rounding: a window 101 wide on a screen of 1024 sits at
    // 461 to 562, which sums to 1023.
    EXPECT_LE(std::abs((r.left + r.right) - GetSystemMetrics(SM_CXSCREEN)), 1);
    EXPECT_LE(std::abs((r.top + r.bottom) - GetSystemMetrics(SM_CYSCREEN)), 1);
    window.Hide();
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_FALSE(IsWindowVisible(app.Window()));
}

TEST_F(MainWindowWinTest, OnlyARightButtonPressOnTheIconAsksForTheMenu) {
    const HWND hwnd = reinterpret_cast<HWND>(window.Id());
    // SendMessageW returns only after the window has handled the message, so the log is complete
    // without pumping. Six mouse messages must leave exactly one entry.
    for (UINT mouse : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONUP, WM_RBUTTONDOWN, WM_LBUTTONDBLCLK})
        SendMessageW(hwnd, WM_USER + 200, win32::kTrayIconId, mouse);
    EXPECT_EQ(events.log, (std::vector<std::string>{"menu"}));
}

TEST_F(MainWindowWinTest, TheSplashTimerFiresUntilStopped) {
    window.Id();
    window.StartSplashTimer(10);
    // Waiting for two events shows that the timer repeats; the limit of 200 rounds keeps a dead
    // timer from hanging the test.
    for (int i = 0; i < 200 && events.log.size() < 2; ++i) {
        app.ProcessMessages();
        Sleep(5);
    }
    EXPECT_GE(events.log.size(), 2u);
    window.StopSplashTimer();
    // A timer message may already be queued when the timer stops. It is taken out before the count
    // is noted, so that it does not pass for a later firing during the 50 ms wait, five periods of
    // the timer.
    app.ProcessMessages();
    const std::size_t fired = events.log.size();
    Sleep(50);
    app.ProcessMessages();
    EXPECT_EQ(events.log.size(), fired);
    for (const std::string& e : events.log) EXPECT_EQ(e, "timer");
}

TEST_F(MainWindowWinTest, ACloseRequestToTheApplicationWindowAsksTheQueryThenEndsTheLoop) {
    window.Id();
    // A refusal must leave the application running and a later request must be asked anew, hence
    // two entries in the log for two requests.
    events.mayClose = false;
    SendMessageW(app.Window(), WM_CLOSE, 0, 0);
    app.ProcessMessages();
    EXPECT_FALSE(app.Terminated());
    events.mayClose = true;
    SendMessageW(app.Window(), WM_CLOSE, 0, 0);
    app.ProcessMessages();
    EXPECT_TRUE(app.Terminated());
    EXPECT_EQ(events.log, (std::vector<std::string>{"close query", "close query"}));
}

TEST_F(MainWindowWinTest, TheSessionsEndAsksTheCloseQueryOfTheMainWindowOnly) {
    const HWND hwnd = reinterpret_cast<HWND>(window.Id());
    // Windows puts this question to top-level windows one by one. The application window agrees
    // without asking, so that a single session end does not raise the close query twice.
    EXPECT_EQ(SendMessageW(app.Window(), WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_TRUE(events.log.empty());
    events.mayClose = false;
    EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0), FALSE);
    events.mayClose = true;
    EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ(events.log, (std::vector<std::string>{"close query", "close query"}));
}

}  // namespace
}  // namespace vtrl
