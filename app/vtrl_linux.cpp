// The resident program on Linux, a library that the program file loads for a
// start without a command: the single-instance guard, the session (X11 or
// Wayland), then the application object, the main window and the session's
// services, assembled and run as on Windows. Commands, help and version are
// the program file's own (vtrl_linux_client.cpp).
#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/vtrl_linux_entry.h"
#include "core/capture_settings.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/source_screen.h"
#include "core/texts.h"
#include "dialog/env_dlg.h"
#include "linux/kwin/kwin_screenshot.h"
#include "linux/portal/portal_screenshot.h"
#include "linux/portal/portal_shortcuts.h"
#include "linux/posix/posix_command_channel.h"
#include "linux/posix/posix_files.h"
#include "linux/posix/posix_instance_lock.h"
#include "linux/posix/posix_io.h"
#include "linux/posix/posix_settings_file.h"
#include "linux/qt/qt_command_server.h"
#include "linux/qt/qt_env_dialog.h"
#include "linux/qt/qt_folder_browser.h"
#include "linux/qt/qt_printer.h"
#include "linux/qt/qt_shell.h"
#include "linux/qt/qt_support.h"
#include "linux/wayland/wl_screencopy.h"
#include "linux/wayland/wl_sway_ipc.h"
#include "linux/x11/x11_platform.h"
#include "linux/x11/x11_session.h"
#include "shell/main_form.h"
#include "shell/main_loop.h"
#include "store/reg_file.h"
#include "store/settings_store.h"

namespace vtrl {
namespace {

// A start that cannot go on, said in the error box where one can show: on
// platforms without a screen (offscreen, minimal) the box would wait for ever
// with nobody to see it. The caller has said it on stderr already.
int RefuseStart(const std::string& text) {
    const QString platform = QGuiApplication::platformName();
    if (platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal"))
        qt::RunErrorBox(text::kApplicationTitle, text, nullptr);
    return 1;
}

// The key where the desktop offers no way to bind one: the commands take its
// place, bound by the user, so there is nothing to refuse or tell.
class NoHotKeys : public platform::HotKeys {
public:
    platform::Registration Register(HotKey) override { return {}; }
    void Unregister() override {}
};

// The screen copy where no service can make one: every capture says so.
class NoScreenCopy : public ScreenSource {
public:
    Image Take() override { throw Error(messages::NoScreenCopyService()); }
};

// What a capture and the key take from the session.
struct SessionServices {
    virtual ~SessionServices() = default;
    platform::Screen* screen = nullptr;
    platform::Windows* windows = nullptr;
    platform::HotKeys* hotKeys = nullptr;
    // The screenshot portal where it copies the screen: it asks the desktop's permission.
    portal::PortalScreenshot* portal = nullptr;
};

// X11: the root window's pixels and a grab of the key, over Qt's own connection.
struct X11Services : SessionServices {
    X11Services(QApplication& qt, qt::QtApplication& app)
        : display(qt, app, qt.nativeInterface<QNativeInterface::QX11Application>()->connection()),
          xcbScreen(display.Connection(), display.Root()),
          xcbWindows(xcbScreen),
          keys(display) {
        screen = &xcbScreen;
        windows = &xcbWindows;
        hotKeys = &keys;
    }
    x11::XcbDisplay display;
    x11::XcbScreen xcbScreen;
    x11::XcbWindows xcbWindows;
    x11::XcbHotKeys keys;
};

// Wayland: the compositor's own capture where it has one (wlroots' screen
// copy, KWin's screenshots), else the portal; the focused window from sway's
// IPC or KWin where they run; the key through the desktop's portal where it
// has one, else through `vtrl --capture` bound by the user.
struct WaylandServices : SessionServices {
    std::unique_ptr<wl::SwayIpc> sway;
    std::unique_ptr<kwin::KWinScreenshot> kwin;
    std::unique_ptr<ScreenSource> kwinScreen;
    std::unique_ptr<ScreenSource> portalSource;
    std::unique_ptr<ScreenSource> source;
    std::unique_ptr<SourceScreen> sourceScreen;
    std::unique_ptr<FocusWindows> focusWindows;
    std::unique_ptr<kwin::KWinWindows> kwinWindows;
    std::unique_ptr<portal::PortalHotKeys> portalKeys;
    NoHotKeys noKeys;
};

std::unique_ptr<SessionServices> AssembleWayland(qt::QtApplication& app, qt::QtTray& tray) {
    auto w = std::make_unique<WaylandServices>();
    const auto notice = [&tray](const std::string& text) { tray.Notify(text); };
    w->sway = wl::SwayIpc::FromEnvironment();
    wl::SwayIpc* sway = w->sway.get();
    // VTRL_SCREEN_COPY=portal takes the portal where the compositor's own capture would serve.
    const bool compositor = posix::EnvOr("VTRL_SCREEN_COPY") != "portal";
    if (compositor) {
        wl::WlrScreencopy::FocusedOutput focused;
        if (sway) focused = [sway] { return sway->FocusedOutputName(); };
        w->source = wl::WlrScreencopy::Connect(focused);
    }
    if (!w->source && compositor) w->kwin = kwin::KWinScreenshot::Open(&app, notice);
    std::unique_ptr<portal::PortalScreenshot> screenshot;
    if (!w->source) screenshot = portal::PortalScreenshot::Open(&app, notice);
    PreferredSource* preferred = nullptr;
    if (w->kwin) {
        // KWin first at every capture; the portal for a capture KWin refuses.
        w->kwinScreen = std::make_unique<kwin::KWinScreen>(*w->kwin);
        w->portalSource = std::move(screenshot);
        auto both = std::make_unique<PreferredSource>(*w->kwinScreen, w->portalSource.get(), notice);
        preferred = both.get();
        w->source = std::move(both);
    } else if (screenshot) {
        w->portal = screenshot.get();
        w->source = std::move(screenshot);
    }
    if (!w->source) w->source = std::make_unique<NoScreenCopy>();
    w->sourceScreen = std::make_unique<SourceScreen>(*w->source);
    w->focusWindows = std::make_unique<FocusWindows>(sway, *w->sourceScreen, notice);
    w->windows = w->focusWindows.get();
    if (w->kwin) {
        w->kwinWindows = std::make_unique<kwin::KWinWindows>(*w->kwin, *w->focusWindows,
                                                             [preferred] { preferred->TellRefusal(); });
        w->windows = w->kwinWindows.get();
    }
    w->portalKeys = portal::PortalHotKeys::Open(app);
    w->screen = w->sourceScreen.get();
    w->hotKeys = w->portalKeys ? static_cast<platform::HotKeys*>(w->portalKeys.get()) : &w->noKeys;
    return w;
}

// The settings dialog, which also asks the portal's permission again: the
// one moment a tray program surely has the focus.
class PermissionAskingDialog : public SettingsDialog {
public:
    PermissionAskingDialog(SettingsDialog& dialog, portal::PortalScreenshot* portal) : dialog_(dialog), portal_(portal) {}
    bool Run(CaptureSettings& settings, const std::function<void(std::int32_t)>& changeHotKey) override {
        if (portal_) portal_->AskPermission();
        return dialog_.Run(settings, changeHotKey);
    }

private:
    SettingsDialog& dialog_;
    portal::PortalScreenshot* portal_;
};

// The running program: the application object, the main window and the
// session's services, assembled and run until the program ends.
int RunInstance(QApplication& qt, bool wayland, const posix::InstanceLock& instance) {
    qt::QtApplication app(qt);
    app.SetTitle(text::kApplicationTitle);

    qt::QtMainWindow window(app);
    qt::QtTray tray(window);
    posix::PosixFileSystem files;
    posix::PosixRegFileStorage settingsFile;
    FileRegistry registry(settingsFile);
    qt::QtPrinter printer;
    qt::QtEnvDialogFactory dialogs(app);
    qt::QtFolderBrowser folders(app);
    const std::unique_ptr<SessionServices> session =
        wayland ? AssembleWayland(app, tray) : std::make_unique<X11Services>(qt, app);

    RegistrySettingsStore store(registry);
    EnvSettingsDialog envDialog(dialogs, folders);
    PermissionAskingDialog dialog(envDialog, session->portal);
    TMainForm form(ShellServices{app, window, tray, *session->hotKeys},
                   CaptureDevices{*session->screen, *session->windows, app, files, printer}, store, dialog, ProcessSettings());
    // The session's end (SIGTERM, SIGHUP, the session manager) runs the main window's close query.
    app.SetCloseQuery([&window] { return window.QueryClose(); });

    // Commands from a second start: listening before the form is made, so
    // that one sent meanwhile waits in the socket's queue for the main loop.
    const std::string socketPath = posix::CommandSocketPath(instance.Folder());
    qt::CommandServer commands(app, form.Commands(), socketPath);
    const std::optional<std::string> listenError = commands.Listen();
    if (listenError) std::fprintf(stderr, "vtrl: %s: %s\n", socketPath.c_str(), listenError->c_str());

    form.Create();
    window.ShowCentred();
    // The portal asks its permission only of a program that has the focus: now, while the about panel shows.
    if (session->portal) session->portal->AskPermission();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) tray.Notify(text::kNoTray);
    // Without its channel every command would be refused: said in the error box, which the main loop shows first.
    if (listenError) app.Guard([] { throw Error(text::kCommandsUnavailable); });
    RunMainLoop(app);

    // The application's clean-up: the main window goes before the process ends.
    form.Destroy();
    return 0;
}

// A start without a command: one instance per user, on the session's platform.
int Start(int argc, char** argv) {
    // The locks are held until the process ends; a second start ends at once
    // and shows nothing, also one that sees another runtime folder.
    posix::InstanceLock instance(posix::InstanceLock::Path(), posix::FolderOf(posix::PosixRegFileStorage::DefaultPath()));
    const posix::InstanceLock::Outcome lock = instance.Acquire();
    if (lock == posix::InstanceLock::Outcome::HeldByAnother) return 0;
    // A lock that cannot be made would keep every start from running: it is said, in a box where one can show.
    std::string lockError;
    if (lock == posix::InstanceLock::Outcome::FolderUnusable) lockError = messages::UnusableLockFolder(instance.Folder());
    if (lock == posix::InstanceLock::Outcome::FolderOfAnotherUser)
        lockError = messages::LockFolderOfAnotherUser(instance.Folder(), instance.FolderOwner());
    if (!lockError.empty()) std::fprintf(stderr, "vtrl: %s\n", lockError.c_str());

    const SessionFacts facts = qt::ReadSessionFacts();
    const SessionKind session = DetectSession(facts, &x11::XServerIsXWayland);
    const std::string platform = ToolkitPlatform(facts, session);
    if (platform.empty()) {
        if (lockError.empty()) std::fprintf(stderr, "vtrl: %s\n", text::kNeedsDesktop);
        return 1;
    }
    const bool wayland = session == SessionKind::Wayland;
    // The program's windows on the platform chosen for the session; never X11 for the screen or the key on Wayland.
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platform));

    // The X resource name "vtrl" (WM_CLASS), whatever the program file is called.
    std::vector<char*> args(argv, argv + argc);
    static char nameOption[] = "-name";
    static char name[] = "vtrl";
    args.push_back(nameOption);
    args.push_back(name);
    int qtArgc = static_cast<int>(args.size());
    args.push_back(nullptr);
    QApplication::setApplicationName(QString::fromLatin1(qt::kWindowClass));
    // The Wayland app id, which names the desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("vistrel"));
    QApplication qt(qtArgc, args.data());

    if (!lockError.empty()) return RefuseStart(lockError);
    if (!wayland && QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::fprintf(stderr, "vtrl: %s\n", text::kNeedsDesktop);
        return RefuseStart(text::kNeedsDesktop);
    }
    return RunInstance(qt, wayland, instance);
}

}  // namespace
}  // namespace vtrl

int vtrl_resident_main(int argc, char** argv) { return vtrl::Start(argc, argv); }
