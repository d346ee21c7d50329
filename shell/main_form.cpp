#include "shell/main_form.h"

#include <exception>

#include "core/error.h"

namespace vtrl {
namespace {

// The store keeps the index within the table; anything else falls back to Print Screen.
std::uint32_t HotKeyCode(std::int32_t index) { return HotKeyTable[index >= 0 && index <= 2 ? index : 0]; }

}  // namespace

TMainForm::TMainForm(ShellServices services, CaptureSettings& settings)
    : FHotKeyIndex(settings.HotKey), services_(services), settings_(settings) {
    // The menu's layout marks the suspend entry; creation clears it.
    settings_.Suspended = true;
}

TMainForm::~TMainForm() = default;

void TMainForm::Create() {
    try {
        FormCreate();
    } catch (const std::exception& e) {
        services_.app.ShowErrorBox(ErrorBoxText(e.what()));
    }
}

void TMainForm::Destroy() {
    try {
        FormDestroy();
    } catch (const std::exception& e) {
        services_.app.ShowErrorBox(ErrorBoxText(e.what()));
    }
}

void TMainForm::FormCreate() {
    // The window paints the application icon as its picture; the tray record needs its handle.
    trayIconData_ = std::make_unique<platform::TrayIcon>(
        platform::TrayIcon{services_.window.Handle(), kTrayIconId, WM_TRAYNOTIFY, kApplicationTitle});
    services_.tray.Add(*trayIconData_);

    if (loadSettings) loadSettings();

    services_.window.StartTimer(1500);
    timerRunning_ = true;

    settings_.Suspended = false;

    FHotKeyAtom = services_.hotKeys.AddGlobalAtom(kHotKeyAtomName);
    services_.hotKeys.Register(FHotKeyAtom, HotKeyCode(FHotKeyIndex));
    services_.app.SetMessageHook([this](const platform::Message& m, bool& handled) { AppMessage(m, handled); });
}

bool TMainForm::FormCloseQuery() {
    if (saveSettings) saveSettings();
    return true;
}

void TMainForm::Timer1Timer() {
    services_.window.Hide();
    services_.window.StopTimer();
    timerRunning_ = false;
}

void TMainForm::PexitClick() { services_.window.Close(); }

void TMainForm::SetEnvClick() {
    if (runSettingsDialog) runSettingsDialog();
}

void TMainForm::Stop1Click() { settings_.Suspended = !settings_.Suspended; }

void TMainForm::PrintModeClick() { settings_.Print = !settings_.Print; }

void TMainForm::AppMessage(const platform::Message& message, bool& handled) {
    if (message.message != platform::kWmHotKey) return;
    if (message.wParam == FHotKeyAtom) CaptureScreen();
    // Every hotkey message is ours to swallow, whatever its identifier.
    handled = true;
}

void TMainForm::FormDestroy() {
    services_.hotKeys.Unregister(FHotKeyAtom);
    if (trayIconData_) services_.tray.Delete(*trayIconData_);
    trayIconData_.reset();
}

void TMainForm::WMTrayNotify(std::uintptr_t, std::intptr_t lParam) {
    if (lParam != platform::kWmRButtonDown) return;
    // A hotkey press already queued makes its capture before the menu's own loop drops presses.
    services_.app.ProcessMessages();
    services_.window.SetForeground();
    const platform::Point at = services_.window.CursorPos();
    switch (services_.window.TrackPopupMenu(PMenu(), at)) {
    case SetEnv: SetEnvClick(); break;
    case PrintMode: PrintModeClick(); break;
    case Stop1: Stop1Click(); break;
    case Pexit: PexitClick(); break;
    default: break;
    }
}

void TMainForm::CaptureScreen() {
    CaptureContext ctx{services_.screen, services_.windows, services_.app, services_.files, settings_,
                       services_.window.Handle(), printImage};
    vtrl::CaptureScreen(ctx);
}

void TMainForm::ChangeHotKey(std::int32_t index) {
    if (index == FHotKeyIndex) return;
    services_.hotKeys.Unregister(FHotKeyAtom);
    // A press of the old key already queued still makes its capture.
    services_.app.ProcessMessages();
    FHotKeyIndex = index;
    services_.hotKeys.Register(FHotKeyAtom, HotKeyCode(index));
}

std::vector<platform::MenuEntry> TMainForm::PMenu() const {
    return {
        {"保存環境設定(&E)", false},
        {"印刷モード (&P)", settings_.Print},
        {"中断(&S)", settings_.Suspended},
        {"-", false},
        {"終了(&X)", false},
    };
}

}  // namespace vtrl
