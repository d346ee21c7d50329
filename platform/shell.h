#pragma once
// The services the resident shell takes from the operating system: the
// application object with its message loop and error box, the main window,
// the notification-area icon, the global hotkey. Nothing here includes an OS header.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vtrl::platform {

struct Point {
    std::int32_t x = 0, y = 0;
};

// One message as the loop took it from the thread's queue.
struct Message {
    WindowHandle window = 0;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

inline constexpr std::uint32_t kWmHotKey = 0x0312;
inline constexpr std::uint32_t kWmRButtonDown = 0x0204;
inline constexpr std::uint32_t kWmUser = 0x0400;

using MessageHook = std::function<void(const Message& message, bool& handled)>;

// The application object: its loops hand every message to the hook first.
class Application : public MessagePump {
public:
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetMessageHook(MessageHook hook) = 0;
    // Asks the main loop to end: posts the quit message.
    virtual void Terminate() = 0;
    // The default error box: the text as given (the program composes it with
    // ErrorBoxText), the application's title as caption, a stop icon and OK.
    virtual void ShowErrorBox(const std::string& text) = 0;
};

struct MenuEntry {
    std::string caption;  // "-" draws a separator line
    bool checked = false;
};

// What the main window's system side reports to the form.
class MainWindowEvents {
public:
    virtual ~MainWindowEvents() = default;
    virtual void OnTimer() = 0;
    virtual void OnTrayNotify(std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // True when the window may close; errors pass to the caller.
    virtual bool OnCloseQuery() = 0;
};

// The system side of the main window.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    // The system window, created on first use (still hidden then).
    virtual WindowHandle Handle() = 0;
    virtual void Hide() = 0;
    virtual void SetForeground() = 0;
    virtual Point CursorPos() = 0;
    // Shows the menu at the point and returns the chosen entry's index, or -1.
    virtual int TrackPopupMenu(const std::vector<MenuEntry>& entries, Point at) = 0;
    // The splash timer: fires every interval until stopped.
    virtual void StartTimer(unsigned milliseconds) = 0;
    virtual void StopTimer() = 0;
    // The platform's close: the close query, then for the main window termination.
    virtual void Close() = 0;
};

struct TrayIcon {
    WindowHandle window = 0;
    std::uint32_t id = 0;
    std::uint32_t callbackMessage = 0;
    std::string tip;
};

class Tray {
public:
    virtual ~Tray() = default;
    // Results are not reported: a failure leaves the program without an icon.
    virtual void Add(const TrayIcon& icon) = 0;
    virtual void Delete(const TrayIcon& icon) = 0;
};

class HotKeys {
public:
    virtual ~HotKeys() = default;
    virtual std::uint32_t AddGlobalAtom(const std::string& name) = 0;
    // Registered for the thread, without modifiers. Results are not reported.
    virtual void Register(std::uint32_t id, std::uint32_t virtualKey) = 0;
    virtual void Unregister(std::uint32_t id) = 0;
};

}  // namespace vtrl::platform
