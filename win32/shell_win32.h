// The Win32 side of the resident shell: application object, main window, tray icon, hotkey.
#pragma once
#include <windows.h>

#include <string>

#include "core/error.h"
#include "platform/shell.h"
#include "win32/callback.h"
#include "win32/win32_platform.h"

namespace vtrl::win32 {

// The application object: its own hidden window carries the taskbar entry
// while a form of the program is visible; its loops hand every message to the hook.
class Win32Application : public platform::Application {
public:
    explicit Win32Application(HINSTANCE instance);
    ~Win32Application() override;
    Win32Application(const Win32Application&) = delete;
    Win32Application& operator=(const Win32Application&) = delete;

    void ProcessMessages() override;
    void SetTitle(const std::string& title) override;
    void SetMessageHook(platform::MessageHook hook) override;
    void Terminate() override;
    void ShowErrorBox(const std::string& text) override;

    // The main loop: until the quit message has been taken. Errors that
    // escape the handling of a message are shown and the loop goes on.
    void Run();
    // One step of a modal loop: handles one message (the dialog's keyboard
    // navigation included) or waits for one. Errors pass to the caller.
    void HandleOrWait(HWND dialog);
    bool Terminated() const { return pump_.Terminated(); }

    HINSTANCE Instance() const { return instance_; }
    HWND Window() const { return window_; }
    HICON Icon() const { return icon_; }
    const std::wstring& Title() const { return title_; }

    // Forms report their visibility, which decides the taskbar entry.
    void FormVisibilityChanged(HWND form, bool visible);
    // What a close request to the application window does.
    void SetCloseRequestHandler(void (*handler)(void* context), void* context);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // Errors caught where the system calls the program back go to this object's error box.
    struct ErrorBox : CallbackErrorBox {
        explicit ErrorBox(Win32Application& owner) : app(owner) {}
        void ShowError(const char* message) override { app.ShowErrorBox(ErrorBoxText(message)); }
        Win32Application& app;
    } errorBox_{*this};

    HINSTANCE instance_;
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    std::wstring title_;
    Win32MessagePump pump_;
    int visibleForms_ = 0;
    void (*closeHandler_)(void*) = nullptr;
    void* closeContext_ = nullptr;
};

// The main window: the borderless about panel, target of the tray messages.
class Win32MainWindow : public platform::MainWindow {
public:
    explicit Win32MainWindow(Win32Application& app);
    ~Win32MainWindow() override;
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    void SetEvents(platform::MainWindowEvents* events) { events_ = events; }
    // The first showing, centred on the primary screen.
    void ShowCentred();

    platform::WindowHandle Handle() override;
    void Hide() override;
    void SetForeground() override;
    platform::Point CursorPos() override;
    int TrackPopupMenu(const std::vector<platform::MenuEntry>& entries, platform::Point at) override;
    void StartTimer(unsigned milliseconds) override;
    void StopTimer() override;
    void Close() override;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void Paint();
    int Scale(int pixels) const;

    Win32Application& app_;
    platform::MainWindowEvents* events_ = nullptr;
    HWND hwnd_ = nullptr;
    int dpi_ = 96;
};

class Win32Tray : public platform::Tray {
public:
    explicit Win32Tray(HICON icon) : icon_(icon) {}
    void Add(const platform::TrayIcon& icon) override;
    void Delete(const platform::TrayIcon& icon) override;

private:
    HICON icon_;
};

class Win32HotKeys : public platform::HotKeys {
public:
    std::uint32_t AddGlobalAtom(const std::string& name) override;
    void Register(std::uint32_t id, std::uint32_t virtualKey) override;
    void Unregister(std::uint32_t id) override;
};

// Window classes, for the program's tests to find its windows.
inline constexpr wchar_t kApplicationWindowClass[] = L"VistrelApplication";
inline constexpr wchar_t kMainWindowClass[] = L"VistrelMainWindow";

}  // namespace vtrl::win32
