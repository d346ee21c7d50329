// Program entry: the single-instance guard, then the application object, the
// main window and the services behind them, assembled and run.
#include <windows.h>

#include "core/capture_settings.h"
#include "core/texts.h"
#include "dialog/env_dlg.h"
#include "shell/main_form.h"
#include "shell/main_loop.h"
#include "store/settings_store.h"
#include "win32/env_dialog_win32.h"
#include "win32/folder_browser_win32.h"
#include "win32/printer_win32.h"
#include "win32/registry_win32.h"
#include "win32/shell_win32.h"
#include "win32/win32_platform.h"

namespace {

constexpr wchar_t kInstanceMutex[] = L"Morvane_Vtrl";

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    // The mutex's existence is the guard; it stays open until the process ends.
    HANDLE running = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, kInstanceMutex);
    if (running) {
        CloseHandle(running);
        return 0;
    }
    HANDLE guard = CreateMutexW(nullptr, FALSE, kInstanceMutex);
    // Two starts at the same instant: the one that did not create the mutex gives way.
    if (guard && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(guard);
        return 0;
    }

    vtrl::win32::Win32Application app(instance);
    app.SetTitle(vtrl::text::kApplicationTitle);

    vtrl::win32::Win32MainWindow window(app);
    vtrl::win32::Win32Tray tray(window);
    vtrl::win32::Win32HotKeys hotKeys(app);
    vtrl::win32::Win32Screen screen;
    vtrl::win32::Win32Windows windows;
    vtrl::win32::Win32FileSystem files;
    vtrl::win32::Win32Registry registry;
    vtrl::win32::Win32Printer printer(app);
    vtrl::win32::Win32EnvDialogFactory dialogs(app);
    vtrl::win32::Win32FolderBrowser folders;

    vtrl::RegistrySettingsStore store(registry);
    vtrl::EnvSettingsDialog dialog(dialogs, folders);
    vtrl::TMainForm form(vtrl::ShellServices{app, window, tray, hotKeys},
                         vtrl::CaptureDevices{screen, windows, app, files, printer}, store, dialog,
                         vtrl::ProcessSettings());
    // A close request to the application's window closes the main window.
    app.SetCloseRequestTarget(window);

    form.Create();
    window.ShowCentred();
    vtrl::RunMainLoop(app);

    // The application's clean-up: the main window goes before the process ends.
    form.Destroy();
    return 0;
}
