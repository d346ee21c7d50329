// Program entry on Linux: a command for a running instance, or the program
// itself: the single-instance guard, the session (X11 or Wayland), then the
// application object, the main window and the services behind them,
// assembled and run as on Windows.
#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/capture_settings.h"
#include "core/command.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/texts.h"
#include "dialog/env_dlg.h"
#include "linux/posix/posix_command_channel.h"
#include "linux/qt/qt_env_dialog.h"
#include "linux/qt/qt_folder_browser.h"
#include "linux/posix/posix_instance_lock.h"
#include "linux/portal/portal_screenshot.h"
#include "linux/portal/portal_shortcuts.h"
#include "linux/qt/qt_printer.h"
#include "linux/posix/posix_settings_file.h"
#include "linux/x11/x11_session.h"
#include "linux/qt/qt_shell.h"
#include "linux/wayland/wl_sway_ipc.h"
#include "core/source_screen.h"
#include "linux/wayland/wl_screencopy.h"
#include "linux/x11/x11_platform.h"
#include "shell/main_form.h"
#include "shell/main_loop.h"
#include "store/reg_file.h"
#include "store/settings_store.h"

namespace {

// A start that cannot go on, said in the error box where one can show: on
// platforms without a screen (offscreen, minimal) the box would wait for ever
// with nobody to see it. The caller has said it on stderr already.
int RefuseStart(const std::string& text) {
    const QString platform = QGuiApplication::platformName();
    if (platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal")) {
        QMessageBox box(QMessageBox::Critical, QString::fromUtf8(vtrl::text::kApplicationTitle), QString::fromStdString(text),
                        QMessageBox::Ok);
        box.setWindowRole(QString::fromLatin1(vtrl::x11::kErrorBoxRole));
        box.exec();
    }
    return 1;
}

// A second start with a command: the running instance is asked, never started.
int SendToInstance(vtrl::Command command) {
    const vtrl::x11::InstanceLock lock;
    const vtrl::x11::SendResult sent =
        vtrl::x11::SendCommand(vtrl::x11::CommandSocketPath(lock.Folder()), vtrl::x11::InstanceLock::Path(), command,
                                vtrl::x11::CommandWaitLeft());
    const vtrl::CommandOutcome outcome = vtrl::OutcomeOf(sent.status, sent.reply);
    if (outcome.message) std::fprintf(stderr, "vtrl: %s\n", outcome.message);
    return outcome.exitStatus;
}

// The screen copy where no service can make one: every capture says so.
class NoScreenCopy : public vtrl::wl::ScreenSource {
public:
    vtrl::Image Take() override { throw vtrl::Error(vtrl::messages::NoScreenCopyService()); }
};

// The Wayland session's services: the compositor's own capture where it has
// one, else the portal; the focused window from sway's IPC where it runs.
struct WaylandServices {
    std::unique_ptr<vtrl::wl::SwayIpc> sway;
    std::unique_ptr<vtrl::wl::ScreenSource> source;
    vtrl::wl::PortalScreenshot* portal = nullptr;
    std::unique_ptr<vtrl::wl::SourceScreen> screen;
    std::unique_ptr<vtrl::wl::FocusWindows> windows;
    std::unique_ptr<vtrl::wl::PortalHotKeys> portalKeys;
};

// The settings dialog, which also asks the portal's permission again: the
// one moment a tray program surely has the focus.
class PermissionAskingDialog : public vtrl::SettingsDialog {
public:
    PermissionAskingDialog(vtrl::SettingsDialog& dialog, const WaylandServices& services) : dialog_(dialog), services_(services) {}
    bool Run(vtrl::CaptureSettings& settings, const std::function<void(std::int32_t)>& changeHotKey) override {
        if (services_.portal) services_.portal->AskPermission();
        return dialog_.Run(settings, changeHotKey);
    }

private:
    vtrl::SettingsDialog& dialog_;
    const WaylandServices& services_;
};

std::string EnvOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

void OpenWayland(WaylandServices& w, vtrl::x11::QtApplication& app, vtrl::x11::QtTray& tray) {
    w.sway = vtrl::wl::SwayIpc::FromEnvironment();
    vtrl::wl::SwayIpc* sway = w.sway.get();
    // VTRL_SCREEN_COPY=portal takes the portal where the compositor's own capture would serve.
    const std::string choice = EnvOr("VTRL_SCREEN_COPY", "");
    if (choice != "portal") {
        vtrl::wl::WlrScreencopy::FocusedOutput focused;
        if (sway) focused = [sway] { return sway->FocusedOutputName(); };
        w.source = vtrl::wl::WlrScreencopy::Connect(focused);
    }
    if (!w.source) {
        std::unique_ptr<vtrl::wl::PortalScreenshot> portal =
            vtrl::wl::PortalScreenshot::Open(&app, [&tray](const std::string& text) { tray.Notify(text); });
        w.portal = portal.get();
        w.source = std::move(portal);
    }
    if (!w.source) w.source = std::make_unique<NoScreenCopy>();
    w.screen = std::make_unique<vtrl::wl::SourceScreen>(*w.source);
    w.windows = std::make_unique<vtrl::wl::FocusWindows>(sway, *w.screen, [&tray](const std::string& text) { tray.Notify(text); });
    w.portalKeys = vtrl::wl::PortalHotKeys::Open(app);
    if (w.portalKeys) w.portalKeys->SetNotice([&tray](const std::string& text) { tray.Notify(text); });
}

}  // namespace

int main(int argc, char** argv) {
    const vtrl::Invocation invocation = vtrl::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (invocation.action) {
    case vtrl::Invocation::Action::Help: std::fputs(vtrl::text::kUsage, stdout); return 0;
    case vtrl::Invocation::Action::Version: std::printf("%s\n", vtrl::text::kVersionLine); return 0;
    case vtrl::Invocation::Action::Bad:
        std::fprintf(stderr, "vtrl: %s%s\n\n%s", vtrl::text::kBadArgument, invocation.bad.c_str(), vtrl::text::kUsage);
        return 2;
    case vtrl::Invocation::Action::Send: return SendToInstance(invocation.command);
    case vtrl::Invocation::Action::Run: break;
    }

    // The lock is held until the process ends; a second start ends at once and shows nothing.
    vtrl::x11::InstanceLock instance;
    const vtrl::x11::InstanceLock::Outcome lock = instance.Acquire();
    if (lock == vtrl::x11::InstanceLock::Outcome::HeldByAnother) return 0;
    // A lock that cannot be made would keep every start from running: it is said, in a box where one can show.
    const std::string lockError =
        lock == vtrl::x11::InstanceLock::Outcome::FolderUnusable ? vtrl::messages::UnusableLockFolder(instance.Folder()) : "";
    if (!lockError.empty()) std::fprintf(stderr, "vtrl: %s\n", lockError.c_str());

    const vtrl::SessionFacts facts = vtrl::x11::ReadSessionFacts();
    const vtrl::SessionKind session = vtrl::DetectSession(facts, &vtrl::x11::XServerIsXWayland);
    const std::string platform = vtrl::ToolkitPlatform(facts, session);
    if (platform.empty()) {
        if (lockError.empty()) std::fprintf(stderr, "vtrl: %s\n", vtrl::text::kNeedsDesktop);
        return 1;
    }
    const bool wayland = session == vtrl::SessionKind::Wayland;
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
    QApplication::setApplicationName(QString::fromLatin1(vtrl::x11::kWindowClass));
    // The Wayland app id, which names the desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("vistrel"));
    QApplication qt(qtArgc, args.data());

    if (!lockError.empty()) return RefuseStart(lockError);
    if (!wayland && QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::fprintf(stderr, "vtrl: %s\n", vtrl::text::kNeedsDesktop);
        return RefuseStart(vtrl::text::kNeedsDesktop);
    }

    vtrl::x11::QtApplication app(qt);
    app.SetTitle(vtrl::text::kApplicationTitle);

    vtrl::x11::QtMainWindow window(app);
    vtrl::x11::QtTray tray(window);
    vtrl::x11::PosixFileSystem files;
    vtrl::x11::PosixRegFileStorage settingsFile;
    vtrl::FileRegistry registry(settingsFile);
    vtrl::x11::QtPrinter printer;
    vtrl::x11::QtEnvDialogFactory dialogs(app);
    vtrl::x11::QtFolderBrowser folders(app);

    // X11: the root window's pixels and a grab of the key. Wayland: the
    // compositor's services, and the key through the desktop's portal where
    // it has one, else through `vtrl --capture` bound by the user.
    std::unique_ptr<vtrl::x11::XcbScreen> xcbScreen;
    std::unique_ptr<vtrl::x11::XcbWindows> xcbWindows;
    std::unique_ptr<vtrl::x11::XcbHotKeys> xcbKeys;
    WaylandServices w;
    vtrl::x11::NoHotKeys noKeys;
    vtrl::platform::Screen* screen = nullptr;
    vtrl::platform::Windows* windows = nullptr;
    vtrl::platform::HotKeys* hotKeys = &noKeys;
    if (wayland) {
        OpenWayland(w, app, tray);
        screen = w.screen.get();
        windows = w.windows.get();
        if (w.portalKeys) hotKeys = w.portalKeys.get();
    } else {
        xcbScreen = std::make_unique<vtrl::x11::XcbScreen>(app.Connection(), app.Root());
        xcbWindows = std::make_unique<vtrl::x11::XcbWindows>(*xcbScreen);
        xcbKeys = std::make_unique<vtrl::x11::XcbHotKeys>(app);
        screen = xcbScreen.get();
        windows = xcbWindows.get();
        hotKeys = xcbKeys.get();
    }

    vtrl::RegistrySettingsStore store(registry);
    vtrl::EnvSettingsDialog envDialog(dialogs, folders);
    PermissionAskingDialog dialog(envDialog, w);
    vtrl::TMainForm form(vtrl::ShellServices{app, window, tray, *hotKeys},
                         vtrl::CaptureDevices{*screen, *windows, app, files, printer}, store, dialog,
                         vtrl::ProcessSettings());
    // The session's end (SIGTERM, SIGHUP, the session manager) runs the main window's close query.
    app.SetCloseQuery([&window] { return window.QueryClose(); });

    // Commands from a second start: listening before the form is made, so
    // that one sent meanwhile waits in the socket's queue for the main loop.
    vtrl::x11::CommandServer commands(app, form.Commands(), vtrl::x11::CommandSocketPath(instance.Folder()));
    const std::optional<std::string> listenError = commands.Listen();
    if (listenError)
        std::fprintf(stderr, "vtrl: %s: %s\n", vtrl::x11::CommandSocketPath(instance.Folder()).c_str(), listenError->c_str());

    form.Create();
    window.ShowCentred();
    // The portal asks its permission only of a program that has the focus: now, while the about panel shows.
    if (w.portal) w.portal->AskPermission();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) std::fprintf(stderr, "vtrl: %s\n", vtrl::text::kNoTray);
    // Without its channel every command would be refused: said in the error box, which the main loop shows first.
    if (listenError) app.Guard([] { throw vtrl::Error(vtrl::text::kCommandsUnavailable); });
    vtrl::RunMainLoop(app);

    // The application's clean-up: the main window goes before the process ends.
    form.Destroy();
    return 0;
}
