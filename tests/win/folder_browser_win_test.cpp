// Windows-side tests of the folder browser: the real shell dialog, opened by
// the component or directly, watched from its callback and ended from a timer.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/sb_dialog.h"
#include "core/error.h"
#include "win32/folder_browser_win32.h"
#include "win32/text.h"
#include "win32/win32_platform.h"

namespace vtrl {
namespace {

using platform::FolderRequest;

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
// dialog through the browser's observer and, from a timer, presses a button
// once the expected folder is selected.
class BrowserDriver : public platform::FolderBrowser, private win32::BrowseObserver {
public:
    BrowserDriver(UINT button, std::wstring awaited) : button_(button), awaited_(std::move(awaited)) {}

    std::optional<std::string> PickFolder(const FolderRequest& request) override {
        requests.push_back(request);
        owner_ = win32::ToHwnd(request.owner);
        current_ = this;
        real_.SetObserver(this);
        Watchdog watchdog(GetCurrentThreadId());
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, &BrowserDriver::Tick);
        struct Stop {
            UINT_PTR timer;
            ~Stop() {
                KillTimer(nullptr, timer);
                current_ = nullptr;
            }
        } stop{timer};
        return real_.PickFolder(request);
    }
    platform::PathStyle Paths() const override { return real_.Paths(); }

    // What was asked and what was seen while the browser ran.
    std::vector<FolderRequest> requests;
    std::vector<UINT> messages;
    std::vector<std::wstring> selections;  // paths reported by BFFM_SELCHANGED
    HWND browser = nullptr;
    HWND browserOwner = nullptr;
    bool ownerEnabledWhileOpen = true;
    std::wstring treeSelection;  // the tree's selected item as the button was pressed
    std::vector<std::wstring> texts;  // of the dialog's static controls
    int visibleEdits = 0;             // edit fields shown as the button was pressed
    bool timedOut = false;
    // Raised from the observer at this notification, when set.
    UINT failAt = 0;

private:
    void OnBrowserMessage(HWND window, UINT message, LPARAM param) override {
        messages.push_back(message);
        if (message == BFFM_INITIALIZED) browser = window;
        if (message == BFFM_SELCHANGED) {
            wchar_t path[MAX_PATH + 1] = {};
            if (!SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(param), path)) path[0] = L'\0';
            selections.push_back(path);
        }
        if (failAt != 0 && message == failAt) throw Error("failed inside the browser");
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
            if (cls == L"Edit" && IsWindowVisible(child)) ++visibleEdits;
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
        TSBDialog dialog(driver, [this] { return win32::ToWindowId(owner.Get()); });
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
        TSBDialog dialog(driver, [this] { return win32::ToWindowId(owner.Get()); });
        dialog.Directory = win32::Narrow(c.start);
        EXPECT_TRUE(dialog.Execute()) << win32::Narrow(c.start);
        EXPECT_EQ(dialog.Directory, win32::Narrow(c.chosen));
        EXPECT_FALSE(driver.timedOut) << win32::Narrow(c.start) << ": never selected; the tree showed "
                                      << win32::Narrow(driver.treeSelection);
    }
}

TEST_F(FolderBrowserWinTest, ShowsTheCaptionAndOpensWithoutPreselectionForAnEmptyDirectory) {
    BrowserDriver driver(IDCANCEL, L"");
    TSBDialog dialog(driver, [this] { return win32::ToWindowId(owner.Get()); });
    dialog.Caption = "\xe4\xbf\x9d\xe5\xad\x98\xe5\x85\x88\xe3\x81\xae\xe9\x81\xb8\xe6\x8a\x9e";  // 保存先の選択
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.Directory, "");
    ASSERT_FALSE(driver.messages.empty());
    EXPECT_EQ(driver.messages.front(), static_cast<UINT>(BFFM_INITIALIZED));
    EXPECT_NE(std::find(driver.texts.begin(), driver.texts.end(), std::wstring(L"\x4fdd\x5b58\x5148\x306e\x9078\x629e")),
              driver.texts.end());
}

// Folders of the file system in the classic browser: no field for a name.
TEST_F(FolderBrowserWinTest, OffersFoldersWithoutANameField) {
    BrowserDriver driver(IDCANCEL, L"");
    FolderRequest request;
    request.owner = win32::ToWindowId(owner.Get());
    EXPECT_FALSE(driver.PickFolder(request).has_value());
    EXPECT_EQ(driver.visibleEdits, 0);
}

TEST_F(FolderBrowserWinTest, AnErrorInsideTheBrowserEndsItAndPassesToTheCaller) {
    for (UINT at : {static_cast<UINT>(BFFM_INITIALIZED), static_cast<UINT>(BFFM_SELCHANGED)}) {
        BrowserDriver driver(IDOK, WindowsFolder());
        driver.failAt = at;
        FolderRequest request;
        request.owner = win32::ToWindowId(owner.Get());
        request.preselection = win32::Narrow(WindowsFolder());
        try {
            driver.PickFolder(request);
            ADD_FAILURE() << "no error passed for notification " << at;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "failed inside the browser");
        }
        // Ended by the error, before the timer pressed anything; the
        // notifications after it were not handed on.
        EXPECT_TRUE(driver.treeSelection.empty()) << at;
        ASSERT_FALSE(driver.messages.empty()) << at;
        EXPECT_EQ(driver.messages.back(), at);
        EXPECT_TRUE(IsWindowEnabled(owner.Get())) << at;
    }
}

}  // namespace
}  // namespace vtrl
