#include "shell/main_form.h"

#include <exception>
#include <string>
#include <utility>

#include "core/callback_errors.h"
#include "core/error.h"
#include "core/texts.h"

namespace vtrl {

TMainForm::TMainForm(ShellServices shell, CaptureDevices devices, SettingsStore& store, SettingsDialog& dialog,
                     CaptureSettings& settings)
    : shell_(shell), devices_(devices), store_(store), dialog_(dialog), settings_(settings), FHotKeyIndex(settings.HotKey) {
    // The menu's layout marks the suspend entry; creation clears it.
    settings_.Suspended = true;
    shell_.window.SetEvents(this);
}

TMainForm::~TMainForm() { shell_.window.SetEvents(nullptr); }

void TMainForm::Create() {
    try {
        FormCreate();
    } catch (...) {
        shell_.app.ShowErrorBox(ErrorBoxTextOf(std::current_exception()));
    }
}

void TMainForm::Destroy() {
    try {
        FormDestroy();
    } catch (...) {
        shell_.app.ShowErrorBox(ErrorBoxTextOf(std::current_exception()));
    }
}

void TMainForm::FormCreate() {
    shell_.tray.Add(text::kTrayTip);
    trayIconAdded_ = true;

    loadNotice_ = store_.Load(settings_);

    shell_.window.StartSplashTimer(kSplashMilliseconds);
    timerRunning_ = true;

    settings_.Suspended = false;

    RegisterHotKey();
    shell_.app.HookHotKeys(*this);
}

void TMainForm::FormDestroy() {
    shell_.hotKeys.Unregister();
    if (trayIconAdded_) shell_.tray.Remove();
    trayIconAdded_ = false;
}

bool TMainForm::OnCloseQuery() {
    store_.Save(settings_);
    return true;
}

void TMainForm::OnSplashTimer() {
    shell_.window.Hide();
    shell_.window.StopSplashTimer();
    timerRunning_ = false;
    // A settings file that could not be read is told once the start has gone
    // on without it: in the error box, over the running program.
    if (!loadNotice_.empty()) throw Error(std::exchange(loadNotice_, std::string()));
}

void TMainForm::OnTrayMenuRequested() {
    RetryRefusedHotKey();
    // A hotkey press already queued makes its capture before the menu's own loop drops presses.
    shell_.app.ProcessMessages();
    shell_.window.SetForeground();
    const platform::Point at = shell_.window.CursorPos();
    switch (shell_.window.TrackPopupMenu(PMenu(), at)) {
    case SetEnv: OpenSettingsDialog(); break;
    case PrintMode: TogglePrintMode(); break;
    case Stop1: ToggleSuspend(); break;
    case Pexit: Exit(); break;
    default: break;
    }
}

void TMainForm::OnHotKey() { CaptureScreen(); }

void TMainForm::OnHotKeyRegistered() { keyRefused_ = false; }

void TMainForm::OnHotKeyRefused(const KeyRefusal& refusal) {
    if (keyRefused_) return;
    keyRefused_ = true;
    shell_.tray.Notify(KeyRefusedNotice(HotKeyOf(FHotKeyIndex), refusal));
}

void TMainForm::RegisterHotKey() {
    const platform::Registration result = shell_.hotKeys.Register(HotKeyOf(FHotKeyIndex));
    switch (result.outcome) {
    case platform::Registration::Outcome::Registered: OnHotKeyRegistered(); break;
    case platform::Registration::Outcome::Refused: OnHotKeyRefused(result.refusal); break;
    case platform::Registration::Outcome::Asked: break;  // the answer comes through the hook
    }
}

void TMainForm::RetryRefusedHotKey() {
    if (keyRefused_) RegisterHotKey();
}

void TMainForm::OpenSettingsDialog() {
    // Counted, not flagged: the tray menu, reached from the dialog's own
    // loop, may open a dialog over it (the last OK wins), and commands stay
    // refused until the outermost one has closed, also when an inner one
    // closes first.
    RetryRefusedHotKey();
    bool applied = false;
    {
        struct Open {
            int& count;
            explicit Open(int& c) : count(c) { ++count; }
            ~Open() { --count; }
        } open(dialogsOpen_);
        applied = dialog_.Run(settings_, [this](std::int32_t index) { ChangeHotKey(index); });
    }
    // Stored at once: a session that ends by taking the display away never runs the close.
    if (applied) store_.Save(settings_);
}

Reply TMainForm::Accept(Command command) const {
    if (command == Command::Capture) return settings_.Suspended ? Reply::Suspended : Reply::Done;
    return dialogsOpen_ > 0 ? Reply::Busy : Reply::Done;
}

void TMainForm::Run(Command command) {
    // Set once the run is over: a command run inside it (from a dialog's loop) has its own.
    Reply result = Reply::Done;
    switch (command) {
    case Command::Capture:
        // Accepted, so not suspended: nothing delivered means no window to take.
        if (!CaptureScreen()) result = Reply::NoWindow;
        break;
    case Command::Settings: OpenSettingsDialog(); break;
    case Command::PrintMode: TogglePrintMode(); break;
    case Command::Suspend: ToggleSuspend(); break;
    case Command::Quit: Exit(); break;
    }
    result_ = result;
}

void TMainForm::TogglePrintMode() {
    settings_.Print = !settings_.Print;
    // A stored setting like the dialog's: kept also when the session ends without the close.
    store_.Save(settings_);
}

void TMainForm::ToggleSuspend() { settings_.Suspended = !settings_.Suspended; }

void TMainForm::Exit() { shell_.window.Close(); }

bool TMainForm::CaptureScreen() {
    // The store keeps each file's number before the file is made, so that a
    // run that ends without its close (the display gone, a kill) never
    // numbers over it.
    CaptureContext ctx{devices_, settings_, shell_.window.Id(), &store_};
    return vtrl::CaptureScreen(ctx);
}

void TMainForm::ChangeHotKey(std::int32_t index) {
    if (index == FHotKeyIndex) {
        RetryRefusedHotKey();
        return;
    }
    shell_.hotKeys.Unregister();
    // A press of the old key already queued still makes its capture.
    shell_.app.ProcessMessages();
    FHotKeyIndex = index;
    // Another key: its refusal is a new failure, told again.
    keyRefused_ = false;
    RegisterHotKey();
}

std::vector<platform::MenuEntry> TMainForm::PMenu() const {
    return {
        {text::kMenuSettings, false},
        {text::kMenuPrintMode, settings_.Print},
        {text::kMenuSuspend, settings_.Suspended},
        {text::kMenuSeparator, false},
        {text::kMenuExit, false},
    };
}

}  // namespace vtrl
