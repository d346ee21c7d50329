// The resident shell on Qt Widgets for both sessions: application object and
// loops, about panel, tray icon. Leaves out a second UI thread.
#pragma once
#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/callback_errors.h"
#include "platform/shell.h"

class QEventLoop;

namespace vtrl::qt {

// What the tests look for: every window of the program has the class "vtrl";
// the about panel, the settings dialog and the error box are titled
// "Vistrel" and told apart by their WM_WINDOW_ROLE, as is the folder browser.
inline constexpr char kWindowClass[] = "vtrl";
inline constexpr char kAboutPanelRole[] = "vistrel-about";
inline constexpr char kSettingsDialogRole[] = "vistrel-settings";
inline constexpr char kErrorBoxRole[] = "vistrel-error";
inline constexpr char kFolderBrowserRole[] = "vistrel-folder";

// The application object. Qt calls the program back from inside its own
// frames (slots, event handlers, the native event filter); no exception may
// cross them. Every such call goes through Guard, which keeps what escapes in
// the program's callback carrier, and the loop that took the event (main loop,
// dialog loop, ProcessMessages) rethrows it after Qt's call has returned.
class QtApplication : public platform::Application {
public:
    explicit QtApplication(QApplication& qt);
    ~QtApplication() override;
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;

    void ProcessMessages() override;
    void SetTitle(const std::string& title) override;
    void HookHotKeys(platform::HotKeyHandler& handler) override;
    void Terminate() override;
    bool Terminated() const override { return terminated_; }
    void MainLoopStep() override;
    void ShowErrorBox(const std::string& text) override;

    // One step of a modal loop: what is pending, or a wait for the next
    // event. Errors of the handling pass to the caller.
    void HandleOrWait();
    const std::string& Title() const { return title_; }

    // Runs a callback of Qt's, keeping whatever it raises.
    template <class F>
    void Guard(F&& f) noexcept {
        errors_.Boundary(std::forward<F>(f));
    }
    // Rethrows the oldest kept error, if any.
    void RethrowPending() { errors_.RethrowPending(); }
    // A press of the program's key from a service other than the X server's
    // grab (the desktop's shortcut portal, the command channel): handed on
    // as the grab's are, dropped while a loop of Qt's own runs. Returns
    // whether it was handed on.
    bool HotKeyPressed() noexcept;
    // What a desktop that answers a registration later made of it: handed
    // on in every loop, a notice being no press.
    void HotKeyRegistered() noexcept;
    void HotKeyRefused(const KeyRefusal& refusal) noexcept;
    // Whether a loop that Qt runs itself (menu, message box, file dialog) is open.
    bool InSystemLoop() const noexcept { return errors_.InSystemLoop(); }

    // A loop that Qt runs itself (menu, message box, file dialog): hotkey
    // presses are dropped while one runs, and an error kept meanwhile ends
    // it through `end`.
    class SystemLoop {
    public:
        SystemLoop(QtApplication& app, std::function<void()> end) : loop_(app.errors_, std::move(end)) {}

    private:
        CallbackErrors::SystemLoop loop_;
    };
    // A wait on a desktop service inside a capture (the screenshot portal):
    // a system loop for key presses and errors, told apart so that a command
    // meanwhile is answered with its own reason.
    class ServiceWait {
    public:
        ServiceWait(QtApplication& app, std::function<void()> end) : app_(app), loop_(app, std::move(end)) {
            ++app_.serviceWaits_;
        }
        ~ServiceWait() { --app_.serviceWaits_; }
        ServiceWait(const ServiceWait&) = delete;
        ServiceWait& operator=(const ServiceWait&) = delete;

    private:
        QtApplication& app_;
        SystemLoop loop_;
    };
    bool InServiceWait() const noexcept { return serviceWaits_ > 0; }
    // Runs `loop` as such a wait: until something quits it, `wait` has
    // passed (never early), the program is told to end (`ended` then set,
    // also when it was told before), or an error is kept meanwhile. Without
    // an application object only the time ends it.
    static void WaitForService(QtApplication* app, QEventLoop& loop, std::chrono::milliseconds wait, bool& ended);

    // While one lives, Terminate runs its `end` too: a wait of the program's
    // own (the portal's answer) ends with the program.
    class TerminationWatch {
    public:
        TerminationWatch(QtApplication& app, std::function<void()> end);
        ~TerminationWatch();
        TerminationWatch(const TerminationWatch&) = delete;
        TerminationWatch& operator=(const TerminationWatch&) = delete;

    private:
        friend class QtApplication;
        QtApplication& app_;
        std::function<void()> end_;
    };

    // The session's end (SIGTERM, SIGHUP, SIGINT, the session manager's save
    // request) runs this close query; the signals then end the program.
    void SetCloseQuery(std::function<bool()> query) { closeQuery_ = std::move(query); }

    // What ProcessMessages waits for before Qt's own queue: the X server's
    // events on an X11 session (x11/x11_display.h).
    class EventSync {
    public:
        virtual ~EventSync() = default;
        virtual void Sync() = 0;
    };
    void SetEventSync(EventSync* sync) { sync_ = sync; }

private:
    void OnSignal();

    QApplication& qt_;
    EventSync* sync_ = nullptr;
    std::string title_;
    bool terminated_ = false;
    platform::HotKeyHandler* hotKeys_ = nullptr;
    CallbackErrors errors_;
    int serviceWaits_ = 0;
    std::function<bool()> closeQuery_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    std::vector<TerminationWatch*> terminationWatches_;
};

class AboutPanel;

// The main window: the frameless about panel, owner of the splash timer and the menu.
class QtMainWindow : public platform::MainWindow {
public:
    explicit QtMainWindow(QtApplication& app);
    ~QtMainWindow() override;

    void SetEvents(platform::MainWindowEvents* events) override { events_ = events; }
    // The first showing, centred on the primary screen.
    void ShowCentred();

    platform::WindowId Id() override;
    void Hide() override;
    void SetForeground() override;
    platform::Point CursorPos() override;
    int TrackPopupMenu(const std::vector<platform::MenuEntry>& entries, platform::Point at) override;
    void StartSplashTimer(unsigned milliseconds) override;
    void StopSplashTimer() override;
    void Close() override;

    // The close query alone, for the session's end.
    bool QueryClose() { return events_ ? events_->OnCloseQuery() : true; }
    // The tray's right button, reported to the form.
    void TrayMenuRequested();
    QtApplication& App() { return app_; }

private:
    AboutPanel& Panel();

    QtApplication& app_;
    platform::MainWindowEvents* events_ = nullptr;
    std::unique_ptr<AboutPanel> panel_;
    QTimer splash_;
};

// The desktop's notification server on the session bus.
inline constexpr char kNotificationsService[] = "org.freedesktop.Notifications";

// The notification-area icon, reporting to the main window.
class QtTray : public platform::Tray {
public:
    explicit QtTray(QtMainWindow& window) : window_(window) {}
    ~QtTray() override;
    void Add(const std::string& tip) override;
    void Remove() override;
    // A notice the user should see once: a balloon from the icon, else a
    // desktop notification where a server runs, else on stderr.
    void Notify(const std::string& text) override;

private:
    // Qt turns a second right press on the icon soon after the first into a
    // double click, which QSystemTrayIcon reports for the left button only;
    // this filter takes it as the press it is, so each right click opens the menu.
    class SecondRightPress : public QObject {
    public:
        explicit SecondRightPress(QtTray& tray) : tray_(tray) {}
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        QtTray& tray_;
    };
    void RightPressed();

    QtMainWindow& window_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    SecondRightPress secondRightPress_{*this};
};

// The error box, modal until the user closes it.
void RunErrorBox(const std::string& title, const std::string& text, QWidget* parent);

// The program's picture, in every size made from its icon.
QIcon ProgramIcon();

}  // namespace vtrl::qt
