/*
 * Fills the settings dialog from the stored settings, keeps its number fields in order while the
 * user types or spins, and writes the values back when it closes with OK. RunSettingsDialog
 * creates the window, attaches a TEnvDlg as its event handler and waits in ShowModal; TEnvDlg only
 * reads the settings, and the commit comes after the wait. The controls hold the edited values
 * meanwhile, and a spin model behind each number field remembers its last good number.
 */
#include "dialog/env_dlg.h"

#include <algorithm>
#include <string>

#include "components/sb_dialog.h"
#include "core/texts.h"

namespace vtrl {

using platform::EnvControl;

TEnvDlg::TEnvDlg(platform::EnvDialogWindow& window, const CaptureSettings& settings) : window_(window), settings_(settings) {}

// SetPosition returns the clamped number as text, so a stored value outside its range shows as the
// nearest bound, and the spin model starts from the same number as its field.
void TEnvDlg::FormShow() {
    window_.SetText(EnvControl::FolderEd, settings_.Folder);
    window_.SetText(EnvControl::NameEd, settings_.Name);
    window_.SetItemIndex(EnvControl::ModeBox, RadioGroupIndex(settings_.Mode, 2));
    window_.SetChecked(EnvControl::ClientBox, settings_.Client);
    window_.SetText(EnvControl::NumEd, NumUd.SetPosition(settings_.Num));
    window_.SetChecked(EnvControl::JpegFlg, settings_.Jpeg);
    window_.SetText(EnvControl::RateEd, Rateud.SetPosition(settings_.Rate));
}

void TEnvDlg::OnChange(EnvControl field) {
    if (field == EnvControl::NumEd) NumEdChange();
    if (field == EnvControl::RateEd) RateEdChange();
}

void TEnvDlg::OnKeyPress(EnvControl field, char& key) {
    if (field == EnvControl::NumEd || field == EnvControl::RateEd) NumEdKeyPress(key);
}

// Step starts from the field's present text, so a number just typed counts. The model knows
// nothing of the control, hence the write back.
void TEnvDlg::OnSpin(EnvControl spin, int delta) {
    if (spin == EnvControl::NumUd) window_.SetText(EnvControl::NumEd, NumUd.Step(delta, window_.Text(EnvControl::NumEd)));
    if (spin == EnvControl::Rateud) window_.SetText(EnvControl::RateEd, Rateud.Step(delta, window_.Text(EnvControl::RateEd)));
}

void TEnvDlg::NumEdChange() {
    // Setting the text raises this event once more; "0" passes then.
    if (const auto corrected = CorrectCountText(window_.Text(EnvControl::NumEd))) window_.SetText(EnvControl::NumEd, *corrected);
}

void TEnvDlg::RateEdChange() {
    if (const auto corrected = CorrectRateText(window_.Text(EnvControl::RateEd))) window_.SetText(EnvControl::RateEd, *corrected);
}

void TEnvDlg::NumEdKeyPress(char& key) {
    if (!NumberFieldKeyPasses(key)) key = 0;
}

// The field's text is both start folder and result. It is rewritten only when the browser returns
// true, so cancelling keeps what was typed.
void TEnvDlg::SpeedButton1Click() {
    std::string directory = window_.Text(EnvControl::FolderEd);
    if (browseFolder && browseFolder(directory)) window_.SetText(EnvControl::FolderEd, directory);
}

// Reading also moves the model's position. If the field holds no plain decimal number in range,
// the last good position comes back.
std::int32_t TEnvDlg::NumUdPosition() { return NumUd.ReadPosition(window_.Text(EnvControl::NumEd)); }

std::int32_t TEnvDlg::RateudPosition() { return Rateud.ReadPosition(window_.Text(EnvControl::RateEd)); }

bool RunSettingsDialog(platform::EnvDialogFactory& factory, CaptureSettings& settings,
                       const std::function<void(std::int32_t)>& changeHotKey,
                       const std::function<bool(platform::EnvDialogWindow&, std::string&)>& browseFolder) {
    // Owned here, so the dialog goes on every path out, an error's included.
    const std::unique_ptr<platform::EnvDialogWindow> window = factory.Create();
    TEnvDlg dialog(*window, settings);
    // With no browser given, the dialog's own function stays empty and SpeedButton1Click does
    // nothing.
    if (browseFolder) dialog.browseFolder = [&](std::string& directory) { return browseFolder(*window, directory); };
    window->SetEvents(&dialog);
    // FormShow leaves the hotkey list alone, so its entry is chosen here.
    window->SetItemIndex(EnvControl::HotKeyBox, settings.HotKey);
    // Captures go on while the dialog shows: the number (and the name a wrap
    // grew) they moved to stays unless the user changed the field, or OK
    // would set the count back over their files.
    const std::int16_t numShown = settings.Num;
    const std::string nameShown = settings.Name;
    const platform::ModalResult result = window->ShowModal();
    if (result == platform::ModalResult::Ok) {
        const std::string name = window->Text(EnvControl::NameEd);
        const std::int32_t num = dialog.NumUdPosition();
        // FormShow displayed the clamped number, so the comparison clamps too; otherwise a stored
        // count out of range would look like an edit by the user.
        const bool numLeft = num == std::clamp<std::int32_t>(numShown, kNumRange.min, kNumRange.max);
        settings.Folder = window->Text(EnvControl::FolderEd);
        if (name != nameShown || settings.Name == nameShown) settings.Name = name;
        settings.Mode = window->ItemIndex(EnvControl::ModeBox);
        settings.Client = window->Checked(EnvControl::ClientBox);
        // Opened at 5 while captures moved the count to 8: a field still at 5 keeps 8, a field
        // changed to 12 gives 12.
        if (!numLeft || settings.Num == numShown) settings.Num = static_cast<std::int16_t>(num);
        settings.Jpeg = window->Checked(EnvControl::JpegFlg);
        settings.Rate = static_cast<std::int16_t>(dialog.RateudPosition());
        // The settings' HotKey is not written here; the callback receives the chosen index on each
        // OK, changed or not, and must not be empty.
        changeHotKey(window->ItemIndex(EnvControl::HotKeyBox));
    }
    // Locals die in reverse order, the handler before the window, so the window must drop its
    // pointer first.
    window->SetEvents(nullptr);
    return result == platform::ModalResult::Ok;
}

bool EnvSettingsDialog::Run(CaptureSettings& settings, const std::function<void(std::int32_t)>& changeHotKey) {
    // The drop-arrow button opens the folder browser over the dialog, at the folder field's text.
    const auto browse = [this](platform::EnvDialogWindow& dialog, std::string& directory) {
        TSBDialog BrowseDialog1(browser_, [&dialog] { return dialog.Id(); });
        BrowseDialog1.Caption = text::kChooseFolder;
        BrowseDialog1.Directory = directory;
        // On cancel the caller's directory stays untouched.
        if (!BrowseDialog1.Execute()) return false;
        directory = BrowseDialog1.Directory;
        return true;
    };
    return RunSettingsDialog(factory_, settings, changeHotKey, browse);
}

}  // namespace vtrl
