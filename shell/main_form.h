#pragma once
// The main window: about panel, owner of the tray icon and its menu, holder of
// the hotkey and of the handlers that tie the program together.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/capture.h"
#include "core/capture_settings.h"
#include "platform/shell.h"

namespace vtrl {

inline constexpr std::uint32_t WM_TRAYNOTIFY = platform::kWmUser + 200;  // 1224
inline constexpr std::uint32_t kTrayIconId = 1;
inline constexpr char kApplicationTitle[] = "Vistrel";
inline constexpr char kHotKeyAtomName[] = "morvane_test";
inline constexpr std::uint32_t HotKeyTable[3] = {0x2C /* Print Screen */, 0x7B /* F12 */, 0x24 /* Home */};

// Everything the main window works with.
struct ShellServices {
    platform::Application& app;
    platform::MainWindow& window;
    platform::Tray& tray;
    platform::HotKeys& hotKeys;
    platform::Screen& screen;
    platform::Windows& windows;
    platform::FileSystem& files;
};

class TMainForm : public platform::MainWindowEvents {
public:
    // Entries of PMenu, top to bottom.
    enum MenuEntry : int { SetEnv = 0, PrintMode = 1, Stop1 = 2, N1 = 3, Pexit = 4 };

    TMainForm(ShellServices services, CaptureSettings& settings);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // The platform's form creation: FormCreate, with an error shown in the
    // error box and the rest of the sequence skipped.
    void Create();
    // The platform's form destruction: FormDestroy, an error shown and passed by.
    void Destroy();

    void FormCreate();
    bool FormCloseQuery();
    void Timer1Timer();
    void PexitClick();
    void SetEnvClick();
    void Stop1Click();
    void PrintModeClick();
    void AppMessage(const platform::Message& message, bool& handled);
    void FormDestroy();
    void WMTrayNotify(std::uintptr_t wParam, std::intptr_t lParam);
    void CaptureScreen();
    void ChangeHotKey(std::int32_t index);

    // The menu as it opens: captions and the current check marks.
    std::vector<platform::MenuEntry> PMenu() const;

    std::uint32_t FHotKeyAtom = 0;
    // The HotKey setting itself; there is no other copy.
    std::int32_t& FHotKeyIndex;

    // Steps that later parts of the program fill in.
    std::function<void()> loadSettings;          // the settings store's load
    std::function<void()> saveSettings;          // the settings store's save
    std::function<void()> runSettingsDialog;     // the settings dialog
    std::function<void(const Image&)> printImage;  // the print output

    bool SplashTimerRunning() const { return timerRunning_; }

    void OnTimer() override { Timer1Timer(); }
    void OnTrayNotify(std::uintptr_t wParam, std::intptr_t lParam) override { WMTrayNotify(wParam, lParam); }
    bool OnCloseQuery() override { return FormCloseQuery(); }

private:
    ShellServices services_;
    CaptureSettings& settings_;
    std::unique_ptr<platform::TrayIcon> trayIconData_;
    bool timerRunning_ = false;
};

}  // namespace vtrl
