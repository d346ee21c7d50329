// Windows-side tests of the folder browser: the real shell dialog, opened by
// the component, watched from its callback and ended from a timer.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/sb_dialog.h"
#include "win32/folder_browser_win32.h"
#include "win32/text.h"
#include "win32/win32_platform.h"

namespace vtrl {
namespace {

// The flag table against the shell's own definitions.
static_assert(BrowseFlagTable[biBrowseForComputer] == BIF_BROWSEFORCOMPUTER);
static_assert(BrowseFlagTable[biBrowseForPrinter] == BIF_BROWSEFORPRINTER);
static_assert(BrowseFlagTable[biDontGoBelowDomain] == BIF_DONTGOBELOWDOMAIN);
static_assert(BrowseFlagTable[biReturnFSAncestors] == BIF_RETURNFSANCESTORS);
static_assert(BrowseFlagTable[biReturnOnlyFSDirs] == BIF_RETURNONLYFSDIRS);
static_assert(BrowseFlagTable[biStatusText] == BIF_STATUSTEXT);
static_assert(BrowseFlagTable[biNewStyle] == BIF_NEWDIALOGSTYLE);
static_assert(BrowseFlagTable[biEditBox] == BIF_EDITBOX);

using platform::BrowseRequest;
using platform::WindowHandle;

std::wstring WindowsFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    GetWindowsDirectoryW(buffer, MAX_PATH);
    return buffer;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

// Ends the process if a browser outlives every other guard, so that a broken
// dialog fails the run instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(DWORD uiThread) : thread_([this, uiThread] { Watch(uiThread); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    static BOOL CALLBACK CloseDialogs(HWND window, LPARAM) {
        if (ClassOf(window) == L"#32770") PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return TRUE;
    }

    void Watch(DWORD uiThread) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) return;
        EnumThreadWindows(uiThread, &CloseDialogs, 0);
        if (wake_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) return;
        std::fputs("folder browser did not close: giving up\n", stderr);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// Stands between the component and the real browser: watches the running
// dialog from the callback (then forwards to the component's own) and, from a
// timer, presses a button once the expected folder is selected.
class BrowserDriver : public platform::FolderBrowser, public platform::BrowseClient {
public:
    BrowserDriver(UINT button, std::wstring awaited) : button_(button), awaited_(std::move(awaited)) {}

    bool Browse(WindowHandle owner, const BrowseRequest& request, std::string& path) override {
        inner_ = request;
        BrowseRequest mine = request;
        mine.callback = &BrowserDriver::Callback;
        mine.data = this;
        owner_ = win32::ToHwnd(owner);
        current_ = this;
        Watchdog watchdog(GetCurrentThreadId());
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, &BrowserDriver::Tick);
        const bool result = real_.Browse(owner, mine, path);
        KillTimer(nullptr, timer);
        current_ = nullptr;
        return result;
    }

    // What was seen while the browser ran.
    std::vector<UINT> messages;
    std::vector<std::wstring> selections;  // paths reported by BFFM_SELCHANGED
    HWND browser = nullptr;
    HWND browserOwner = nullptr;
    bool ownerEnabledWhileOpen = true;
    std::wstring treeSelection;  // the tree's selected item as the button was pressed
    std::vector<std::wstring> texts;  // of the dialog's static controls
    bool timedOut = false;

private:
    static std::int32_t Callback(platform::BrowserWindow& window, std::uint32_t message, std::intptr_t param,
                                 platform::BrowseClient* data) {
        auto* self = static_cast<BrowserDriver*>(data);
        self->messages.push_back(message);
        if (message == BFFM_INITIALIZED) self->browser = win32::ToHwnd(window.Handle());
        if (message == BFFM_SELCHANGED) {
            wchar_t path[MAX_PATH + 1] = {};
            if (!SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(param), path)) path[0] = L'\0';
            self->selections.push_back(path);
        }
        return self->inner_.callback(window, message, param, self->inner_.data);
    }

    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        BrowserDriver* self = current_;
        if (!self || !self->browser || self->pressed_) return;
        ++self->ticks_;
        const bool seen = self->awaited_.empty() ? self->ticks_ > 10
                                                  : !self->selections.empty() && self->selections.back() == self->awaited_;
        self->timedOut = !seen && self->ticks_ > 200;
        if (seen || self->timedOut) self->Press(self->timedOut ? IDCANCEL : self->button_);
    }

    void Press(UINT button) {
        pressed_ = true;
        browserOwner = GetWindow(browser, GW_OWNER);
        ownerEnabledWhileOpen = owner_ && IsWindowEnabled(owner_);
        for (HWND child = GetWindow(browser, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            const std::wstring cls = ClassOf(child);
            if (cls == L"Static") texts.push_back(TextOf(child));
            if (cls == WC_TREEVIEWW) {
                wchar_t text[MAX_PATH + 1] = {};
                TVITEMW item{};
                item.mask = TVIF_TEXT;
                item.hItem = reinterpret_cast<HTREEITEM>(SendMessageW(child, TVM_GETNEXTITEM, TVGN_CARET, 0));
                item.pszText = text;
                item.cchTextMax = MAX_PATH;
                if (item.hItem && SendMessageW(child, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
                    treeSelection = text;
            }
        }
        if (button == WM_CLOSE)
            PostMessageW(browser, WM_CLOSE, 0, 0);
        else
            PostMessageW(browser, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(browser, static_cast<int>(button))));
    }

    static inline BrowserDriver* current_ = nullptr;  // for the timer, which carries no data
    win32::Win32FolderBrowser real_;
    BrowseRequest inner_;
    HWND owner_ = nullptr;
    UINT button_;  // IDOK, IDCANCEL or WM_CLOSE
    std::wstring awaited_;
    int ticks_ = 0;
    bool pressed_ = false;
};

// A plain top-level window to own the browser, as the settings dialog does.
class OwnerWindow {
public:
    OwnerWindow()
        : hwnd_(CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr)) {}
    ~OwnerWindow() { DestroyWindow(hwnd_); }
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;
    HWND Get() const { return hwnd_; }

private:
    HWND hwnd_;
};

// A folder with a Japanese name near the root of C:, removed afterwards. Near
// the root because Wine's browser, after earlier runs, sometimes stops
// expanding at the user profile when asked for a folder deep inside it.
class JapaneseFolder {
public:
    JapaneseFolder() {
        parent_ = L"C:\\vtrl-" + std::to_wstring(GetCurrentProcessId());
        path_ = parent_ + L"\\\x753b\x9762\x306e\x4fdd\x5b58\x5148";  // 画面の保存先
        CreateDirectoryW(parent_.c_str(), nullptr);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~JapaneseFolder() {
        RemoveDirectoryW(path_.c_str());
        RemoveDirectoryW(parent_.c_str());
    }
    JapaneseFolder(const JapaneseFolder&) = delete;
    JapaneseFolder& operator=(const JapaneseFolder&) = delete;
    const std::wstring& Path() const { return path_; }

private:
    std::wstring parent_;
    std::wstring path_;
};

class FolderBrowserWinTest : public ::testing::Test {
protected:
    OwnerWindow owner;
};

TEST_F(FolderBrowserWinTest, CancelOrCloseAfterThePreselectionLeavesDirectoryAsSet) {
    const std::wstring windows = WindowsFolder();
    for (UINT button : {IDCANCEL, WM_CLOSE}) {
        BrowserDriver driver(button, windows);
        TSBDialog dialog(driver, [this] { return win32::ToHandle(owner.Get()); });
        dialog.Directory = win32::Narrow(windows) + "\\";
        EXPECT_FALSE(dialog.Execute()) << button;
        EXPECT_EQ(dialog.Directory, win32::Narrow(windows) + "\\") << button;
        EXPECT_FALSE(driver.timedOut) << button;
        ASSERT_FALSE(driver.messages.empty()) << button;
        EXPECT_EQ(driver.messages.front(), static_cast<UINT>(BFFM_INITIALIZED)) << button;
        ASSERT_FALSE(driver.selections.empty()) << button;
        EXPECT_EQ(driver.selections.back(), windows) << button;
        EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, driver.treeSelection.c_str(), -1,
                                 windows.substr(3).c_str(), -1),
                  CSTR_EQUAL)
            << win32::Narrow(driver.treeSelection);
        EXPECT_EQ(driver.browserOwner, owner.Get()) << button;
        EXPECT_FALSE(driver.ownerEnabledWhileOpen) << button;
        EXPECT_TRUE(IsWindowEnabled(owner.Get())) << button;
    }
}

TEST_F(FolderBrowserWinTest, OkReturnsThePreselectedFolderAsTheShellNamesIt) {
    const JapaneseFolder japanese;
    const std::wstring windows = WindowsFolder();
    struct Case {
        std::wstring start;
        std::wstring chosen;
    };
    const Case cases[] = {
        {windows, windows},
        {windows + L"\\", windows},
        {L"C:\\", L"C:\\"},
        {japanese.Path() + L"\\", japanese.Path()},
    };
    for (const Case& c : cases) {
        BrowserDriver driver(IDOK, c.chosen);
        TSBDialog dialog(driver, [this] { return win32::ToHandle(owner.Get()); });
        dialog.Directory = win32::Narrow(c.start);
        EXPECT_TRUE(dialog.Execute()) << win32::Narrow(c.start);
        EXPECT_EQ(dialog.Directory, win32::Narrow(c.chosen));
        EXPECT_FALSE(driver.timedOut) << win32::Narrow(c.start) << ": never selected; the tree showed "
                                      << win32::Narrow(driver.treeSelection);
    }
}

TEST_F(FolderBrowserWinTest, ShowsTheCaptionAndOpensWithoutPreselectionForAnEmptyDirectory) {
    BrowserDriver driver(IDCANCEL, L"");
    TSBDialog dialog(driver, [this] { return win32::ToHandle(owner.Get()); });
    dialog.Caption = "\xe4\xbf\x9d\xe5\xad\x98\xe5\x85\x88\xe3\x81\xae\xe9\x81\xb8\xe6\x8a\x9e";  // 保存先の選択
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.Directory, "");
    ASSERT_FALSE(driver.messages.empty());
    EXPECT_EQ(driver.messages.front(), static_cast<UINT>(BFFM_INITIALIZED));
    EXPECT_NE(std::find(driver.texts.begin(), driver.texts.end(), std::wstring(L"\x4fdd\x5b58\x5148\x306e\x9078\x629e")),
              driver.texts.end());
}

}  // namespace
}  // namespace vtrl
