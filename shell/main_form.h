#pragma once
// The main window: about panel, owner of the tray icon and its menu, holder of
// the hotkey and of the handlers that tie the program together.
#include <cstdint>
#include <string>
#include <vector>

#include "core/capture.h"
#include "core/capture_settings.h"
#include "dialog/env_dlg.h"
#include "platform/shell.h"
#include "store/settings_store.h"

namespace vtrl {

// The shell's own services from the system.
struct ShellServices {
    platform::Application& app;
    platform::MainWindow& window;
    platform::Tray& tray;
    platform::HotKeys& hotKeys;
};

class TMainForm : private platform::MainWindowEvents, private platform::HotKeyHandler, private platform::CommandHandler {
public:
    // Entries of PMenu, top to bottom.
    enum MenuEntry : int { SetEnv = 0, PrintMode = 1, Stop1 = 2, N1 = 3, Pexit = 4 };
    static constexpr unsigned kSplashMilliseconds = 1500;

    TMainForm(ShellServices shell, CaptureDevices devices, SettingsStore& store, SettingsDialog& dialog, CaptureSettings& settings);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // The platform's form creation: FormCreate, with an error shown in the
    // error box and the rest of the sequence skipped.
    void Create();
    // The platform's form destruction: FormDestroy, an error shown and passed by.
    void Destroy();

    // Switches the hotkey to the table's entry (the dialog's OK).
    void ChangeHotKey(std::int32_t index);

    // The menu as it opens: captions and the current check marks.
    std::vector<platform::MenuEntry> PMenu() const;
    bool SplashTimerRunning() const { return timerRunning_; }

    // The commands from outside: the key's capture and the menu's entries.
    platform::CommandHandler& Commands() { return *this; }

private:
    void FormCreate();
    void FormDestroy();

    // What the system reports.
    bool OnCloseQuery() override;           // saves the settings; never refuses
    void OnSplashTimer() override;          // hides the about panel for good
    void OnTrayMenuRequested() override;    // opens the menu at the cursor
    void OnHotKey() override;               // captures
    void OnHotKeyRegistered() override;
    void OnHotKeyRefused(const KeyRefusal& refusal) override;  // told once per failure
    Reply Accept(Command command) const override;
    void Run(Command command) override;
    Reply Result() const override { return result_; }

    // The menu's commands.
    void OpenSettingsDialog();
    void TogglePrintMode();
    void ToggleSuspend();
    void Exit();

    // Whether an image was delivered.
    bool CaptureScreen();
    // Registers the HotKey setting's key; a refusal is told once.
    void RegisterHotKey();
    // Registers again a key that was refused: another program may have let
    // it go. Silent on success.
    void RetryRefusedHotKey();

    ShellServices shell_;
    CaptureDevices devices_;
    SettingsStore& store_;
    SettingsDialog& dialog_;
    CaptureSettings& settings_;
    // The HotKey setting itself; there is no other copy.
    std::int32_t& FHotKeyIndex;
    bool trayIconAdded_ = false;
    // The current key was refused and the user told; cleared when it is
    // registered or another key is chosen.
    bool keyRefused_ = false;
    bool timerRunning_ = false;
    // What the load said of a store it could not read, told once the about panel goes.
    std::string loadNotice_;
    // Settings dialogs running their loops (the tray menu may open one over
    // another): a capture still goes ahead, as a key press would, every
    // other command waits until the last has closed.
    int dialogsOpen_ = 0;
    Reply result_ = Reply::Done;  // of the last command run
};

}  // namespace vtrl
