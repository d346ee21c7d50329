// Program entry on Linux: the single-instance guard, the check for an X11
// session, then the application object, the main window and the services
// behind them, assembled and run as on Windows.
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/capture_settings.h"
#include "core/messages.h"
#include "core/texts.h"
#include "dialog/env_dlg.h"
#include "linux/env_dialog_linux.h"
#include "linux/folder_browser_linux.h"
#include "linux/instance_lock_linux.h"
#include "linux/printer_linux.h"
#include "linux/registry_linux.h"
#include "linux/shell_linux.h"
#include "linux/x11_platform.h"
#include "shell/main_form.h"
#include "shell/main_loop.h"
#include "store/reg_file.h"
#include "store/settings_store.h"

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Without an X display Qt could only open a Wayland window, and only with its
// Wayland plugin present; otherwise it would abort before any box can show.
bool CanShowAWindow() {
    if (Set("DISPLAY")) return true;
    if (!Set("WAYLAND_DISPLAY")) return false;
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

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

}  // namespace

int main(int argc, char** argv) {
    // The lock is held until the process ends; a second start ends at once and shows nothing.
    vtrl::x11::InstanceLock instance;
    const vtrl::x11::InstanceLock::Outcome lock = instance.Acquire();
    if (lock == vtrl::x11::InstanceLock::Outcome::HeldByAnother) return 0;
    // A lock that cannot be made would keep every start from running: it is said, in a box where one can show.
    const std::string lockError =
        lock == vtrl::x11::InstanceLock::Outcome::FolderUnusable ? vtrl::messages::UnusableLockFolder(instance.Folder()) : "";
    if (!lockError.empty()) std::fprintf(stderr, "vtrl: %s\n", lockError.c_str());

    if (!CanShowAWindow()) {
        if (lockError.empty()) std::fprintf(stderr, "vtrl: %s\n", vtrl::text::kNeedsX11);
        return 1;
    }

    // The X resource name "vtrl" (WM_CLASS), whatever the program file is called.
    std::vector<char*> args(argv, argv + argc);
    static char nameOption[] = "-name";
    static char name[] = "vtrl";
    args.push_back(nameOption);
    args.push_back(name);
    int qtArgc = static_cast<int>(args.size());
    args.push_back(nullptr);
    QApplication::setApplicationName(QString::fromLatin1(vtrl::x11::kWindowClass));
    QApplication qt(qtArgc, args.data());

    if (!lockError.empty()) return RefuseStart(lockError);
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::fprintf(stderr, "vtrl: %s\n", vtrl::text::kNeedsX11);
        return RefuseStart(vtrl::text::kNeedsX11);
    }

    vtrl::x11::QtApplication app(qt);
    app.SetTitle(vtrl::text::kApplicationTitle);

    vtrl::x11::QtMainWindow window(app);
    vtrl::x11::QtTray tray(window);
    vtrl::x11::XcbHotKeys hotKeys(app);
    vtrl::x11::XcbScreen screen(app.Connection(), app.Root());
    vtrl::x11::XcbWindows windows(screen);
    vtrl::x11::PosixFileSystem files;
    vtrl::x11::PosixRegFileStorage settingsFile;
    vtrl::FileRegistry registry(settingsFile);
    vtrl::x11::QtPrinter printer;
    vtrl::x11::QtEnvDialogFactory dialogs(app);
    vtrl::x11::QtFolderBrowser folders(app);

    vtrl::RegistrySettingsStore store(registry);
    vtrl::EnvSettingsDialog dialog(dialogs, folders);
    vtrl::TMainForm form(vtrl::ShellServices{app, window, tray, hotKeys},
                         vtrl::CaptureDevices{screen, windows, app, files, printer}, store, dialog,
                         vtrl::ProcessSettings());
    // The session's end (SIGTERM, SIGHUP, the session manager) runs the main window's close query.
    app.SetCloseQuery([&window] { return window.QueryClose(); });

    form.Create();
    window.ShowCentred();
    vtrl::RunMainLoop(app);

    // The application's clean-up: the main window goes before the process ends.
    form.Destroy();
    return 0;
}
