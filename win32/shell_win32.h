// Win32 backend for the resident shell (platform/shell.h): application object and loops, about panel, notification-area icon, global hotkey; leaves out Explorer restarts (the icon is not added again), modifier keys and a second UI thread.
#pragma once
#include <windows.h>

#include <iterator>
#include <string>

#include "core/error.h"
#include "platform/shell.h"
#include "win32/callback.h"
#include "win32/win32_platform.h"
#include "win32/window_util.h"

namespace vtrl::win32 {

// Window classes, for the program's tests to find its windows.
inline constexpr wchar_t kApplicationWindowClass[] = L"VistrelApplication";
inline constexpr wchar_t kMainWindowClass[] = L"VistrelMainWindow";

// What the notification-area icon sends its window: the shell posts this
// message with the icon's id in wParam and the mouse message in lParam.
inline constexpr UINT kTrayCallbackMessage = WM_USER + 200;
static_assert(kTrayCallbackMessage == 1224);
inline constexpr UINT kTrayIconId = 1;

// The application object: its own hidden window carries the taskbar entry
// while a form of the program is visible; its loops take the hotkey presses.
class Win32Application : public platform::Application, public MessageWindow<Win32Application> {
public:
    explicit Win32Application(HINSTANCE instance);
    ~Win32Application() override;

    void ProcessMessages() override;
    void SetTitle(const std::string& title) override;
    void HookHotKeys(platform::HotKeyHandler& handler) override;
    void Terminate() override;
    bool Terminated() const override { return pump_.Terminated(); }
    void MainLoopStep() override { HandleOrWait(nullptr); }
    void ShowErrorBox(const std::string& text) override;

    // One step of a modal loop: handles one message (the dialog's keyboard
    // navigation included) or waits for one. Errors pass to the caller.
    void HandleOrWait(HWND dialog);

    // The identifier the hotkey is registered with and the loops recognise:
    // the global atom "morvane_test", added once per process, never deleted.
    int HotKeyId() const;

    HINSTANCE Instance() const { return instance_; }
    HWND Window() const { return Hwnd(); }
    HICON Icon() const { return icon_; }
    const std::wstring& Title() const { return title_; }

    // Forms report their visibility, which decides the taskbar entry.
    void FormVisibilityChanged(HWND form, bool visible);
    // The window a close request to the application window closes (its
    // taskbar entry's Close command).
    void SetCloseRequestTarget(platform::MainWindow& target) { closeTarget_ = &target; }

private:
    friend class MessageWindow<Win32Application>;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance_;
    HICON icon_ = nullptr;  // from the module's resources or the system's: shared, never destroyed
    std::wstring title_;
    Win32MessagePump pump_;
    int visibleForms_ = 0;
    platform::MainWindow* closeTarget_ = nullptr;
};

// The main window: the borderless about panel, target of the tray messages.
class Win32MainWindow : public platform::MainWindow, public MessageWindow<Win32MainWindow> {
public:
    explicit Win32MainWindow(Win32Application& app);
    ~Win32MainWindow() override;

    void SetEvents(platform::MainWindowEvents* events) override { events_ = events; }
    // The first showing, centred on the primary screen.
    void ShowCentred();

    platform::WindowId Id() override { return ToWindowId(Handle()); }
    void Hide() override;
    void SetForeground() override;
    platform::Point CursorPos() override;
    int TrackPopupMenu(const std::vector<platform::MenuEntry>& entries, platform::Point at) override;
    void StartSplashTimer(unsigned milliseconds) override;
    void StopSplashTimer() override;
    void Close() override;

    // The window, created on first use; and the icon it shows, which the tray shows too.
    HWND Handle();
    HICON Icon() const { return app_.Icon(); }

private:
    friend class MessageWindow<Win32MainWindow>;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void Paint();

    Win32Application& app_;
    platform::MainWindowEvents* events_ = nullptr;
    DpiScale scale_;
};

// The notification-area icon of the main window: its icon, the tip, and the
// callback message that the main window turns into OnTrayMenuRequested.
class Win32Tray : public platform::Tray {
public:
    explicit Win32Tray(Win32MainWindow& window) : window_(window) {}
    void Add(const std::string& tip) override;
    void Remove() override;
    // A balloon from the icon; without the icon, nothing shows.
    void Notify(const std::string& text) override;

private:
    Win32MainWindow& window_;
    HWND added_ = nullptr;  // the window the icon was added for
    std::string tip_;
};

// The hotkey of the application's loops, registered for the thread.
class Win32HotKeys : public platform::HotKeys {
public:
    explicit Win32HotKeys(Win32Application& app) : app_(app) {}
    platform::Registration Register(HotKey key) override;
    void Unregister() override;

private:
    Win32Application& app_;
};

// The virtual-key code of each key of HotKeyTable, indexed by HotKey.
inline constexpr UINT kHotKeyVirtualKeys[] = {VK_SNAPSHOT, VK_F12, VK_HOME};
static_assert(std::size(kHotKeyVirtualKeys) == std::size(HotKeyTable));

}  // namespace vtrl::win32
