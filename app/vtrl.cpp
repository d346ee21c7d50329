// Program entry: the single-instance guard, the application object and the main window.
#include <windows.h>

#include "core/capture_settings.h"
#include "core/print_output.h"
#include "components/sb_dialog.h"
#include "dialog/env_dlg.h"
#include "platform/win32/folder_browser_win32.h"
#include "platform/win32/env_dialog_win32.h"
#include "platform/win32/printer_win32.h"
#include "platform/win32/registry_win32.h"
#include "platform/win32/shell_win32.h"
#include "platform/win32/win32_platform.h"
#include "shell/main_form.h"
#include "store/settings_store.h"

namespace {

constexpr wchar_t kInstanceMutex[] = L"Morvane_Vtrl";

void CloseMainWindow(void* window) { static_cast<vtrl::win32::Win32MainWindow*>(window)->Close(); }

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
    app.SetTitle(vtrl::kApplicationTitle);

    vtrl::win32::Win32MainWindow window(app);
    vtrl::win32::Win32Tray tray(app.Icon());
    vtrl::win32::Win32HotKeys hotKeys;
    vtrl::win32::Win32Screen screen;
    vtrl::win32::Win32Windows windows;
    vtrl::win32::Win32FileSystem files;
    vtrl::win32::Win32Registry registry;
    vtrl::win32::Win32Printer printer(app);
    vtrl::CaptureSettings& settings = vtrl::ProcessSettings();

    vtrl::TMainForm form(vtrl::ShellServices{app, window, tray, hotKeys, screen, windows, files}, settings);
    form.loadSettings = [&settings, &registry] { vtrl::LoadSettings(settings, registry); };
    form.saveSettings = [&settings, &registry] { vtrl::SaveSettings(settings, registry); };
    vtrl::win32::Win32EnvDialogFactory dialogs(app);
    vtrl::win32::Win32FolderBrowser folders;
    const auto browse = [&folders](vtrl::platform::EnvDialogWindow& dialog, std::string& directory) {
        vtrl::TSBDialog BrowseDialog1(folders, [&dialog] { return dialog.Handle(); });
        BrowseDialog1.Caption = "保存先の選択";
        BrowseDialog1.Directory = directory;
        if (!BrowseDialog1.Execute()) return false;
        directory = BrowseDialog1.Directory;
        return true;
    };
    form.runSettingsDialog = [&] {
        vtrl::RunSettingsDialog(dialogs, settings, form.FHotKeyIndex, [&form](std::int32_t index) { form.ChangeHotKey(index); }, browse);
    };
    form.printImage = [&printer](const vtrl::Image& image) { vtrl::PrintImage(image, printer); };
    window.SetEvents(&form);
    app.SetCloseRequestHandler(&CloseMainWindow, &window);

    form.Create();
    window.ShowCentred();
    app.Run();

    // The application's clean-up: the main window goes before the process ends.
    form.Destroy();
    window.SetEvents(nullptr);
    return 0;
}
