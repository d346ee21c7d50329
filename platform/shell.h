#pragma once
// The services the resident shell takes from the operating system, in the
// program's own terms: the application with its loops and error box, the
// main window, the notification-area icon and the global hotkey. Nothing here
// includes an OS header.
#include <cstdint>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/key_refusal.h"
#include "core/settings_table.h"
#include "platform/platform.h"

namespace vtrl::platform {

struct Point {
    std::int32_t x = 0, y = 0;
};

struct MenuEntry {
    std::string caption;  // "-" draws a separator line
    bool checked = false;
};

// What the program's loops hand on while the hotkey hook is installed.
class HotKeyHandler {
public:
    virtual ~HotKeyHandler() = default;
    // A press of the registered key, taken by whichever of the program's
    // loops runs (the main loop, a dialog's, a pump); errors pass to that loop.
    virtual void OnHotKey() = 0;
    // What a desktop that answers a registration later (HotKeys::Register
    // returned Asked) made of it, taken by the main loop.
    virtual void OnHotKeyRegistered() {}
    virtual void OnHotKeyRefused(const KeyRefusal& /*refusal*/) {}
};

// The application object: its loops take the program's messages.
class Application : public MessagePump {
public:
    virtual void SetTitle(const std::string& title) = 0;
    // From now on every loop of the program gives hotkey presses to the
    // handler and swallows every hotkey press, the program's own or not.
    // Loops that the system runs itself (menus, message boxes, the folder
    // browser) drop them.
    virtual void HookHotKeys(HotKeyHandler& handler) = 0;
    // Asks the main loop to end.
    virtual void Terminate() = 0;
    // Whether the main loop has been asked to end (Terminate, or the system's quit).
    virtual bool Terminated() const = 0;
    // One step of the main loop, the platform's part of it: handles what is
    // waiting, or waits for the next message. Errors of the handling, those
    // kept at a callback's boundary included, pass to the caller.
    virtual void MainLoopStep() = 0;
    // The default error box: the text as given (the program composes it with
    // ErrorBoxText), the application's title as caption, a stop icon and OK.
    virtual void ShowErrorBox(const std::string& text) = 0;
};

// What the main window reports to the form.
class MainWindowEvents {
public:
    virtual ~MainWindowEvents() = default;
    virtual void OnSplashTimer() = 0;
    // The right mouse button was pressed on the notification-area icon.
    virtual void OnTrayMenuRequested() = 0;
    // True when the window may close (also asked before the session ends);
    // errors pass to the caller.
    virtual bool OnCloseQuery() = 0;
};

// The main window: the about panel, owner of the tray icon and of the menu.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual void SetEvents(MainWindowEvents* events) = 0;
    // The window, created on first use (still hidden then); never captured itself.
    virtual WindowId Id() = 0;
    virtual void Hide() = 0;
    virtual void SetForeground() = 0;
    virtual Point CursorPos() = 0;
    // Shows the menu at the point and returns the chosen entry's index, or -1.
    virtual int TrackPopupMenu(const std::vector<MenuEntry>& entries, Point at) = 0;
    // The splash timer: fires every interval until stopped.
    virtual void StartSplashTimer(unsigned milliseconds) = 0;
    virtual void StopSplashTimer() = 0;
    // The platform's close: the close query, then, for the main window, the
    // application's end.
    virtual void Close() = 0;
};

// The icon in the notification area, reporting to the main window.
class Tray {
public:
    virtual ~Tray() = default;
    // Results are not reported: a failure leaves the program without an icon.
    virtual void Add(const std::string& tip) = 0;
    virtual void Remove() = 0;
    // A notice that shows without blocking and without taking the focus: a
    // balloon from the icon where the desktop shows one, else the desktop's
    // own notification, else a line on stderr.
    virtual void Notify(const std::string& text) = 0;
};

// What the program answers to the commands that reach it from outside: a
// second start's command line, the desktop entry's actions.
class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    // How the command would be answered now, without running it.
    virtual Reply Accept(Command command) const = 0;
    // Runs a command that Accept answered Done; errors pass to the caller,
    // which answers the client before the error box shows them.
    virtual void Run(Command command) = 0;
    // What the last Run that raised nothing came to: Done, or why nothing
    // came of it.
    virtual Reply Result() const { return Reply::Done; }
};

// What registering the key came to.
struct Registration {
    enum class Outcome : std::uint8_t {
        Registered,  // presses reach the program
        Refused,     // another holds the key; see refusal
        Asked,       // the desktop answers later, through the HotKeyHandler
    };
    Outcome outcome = Outcome::Registered;
    KeyRefusal refusal{};
};

class HotKeys {
public:
    virtual ~HotKeys() = default;
    // The key without modifiers, for the whole desktop, in place of the one
    // held before. A refused key leaves the program without one.
    virtual Registration Register(HotKey key) = 0;
    virtual void Unregister() = 0;
};

}  // namespace vtrl::platform
