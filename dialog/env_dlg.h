#pragma once
// The settings dialog's logic: loading on show, number-field corrections,
// the spin controls, folder browsing, and the commit on OK.
#include <cstdint>
#include <functional>

#include "core/capture_settings.h"
#include "dialog/env_form.h"
#include "dialog/env_rules.h"
#include "platform/dialog.h"
#include "platform/folder_browser.h"

namespace vtrl {

class TEnvDlg : public platform::EnvDialogEvents {
public:
    TEnvDlg(platform::EnvDialogWindow& window, const CaptureSettings& settings);

    void FormShow() override;
    void OnChange(platform::EnvControl field) override;
    void OnKeyPress(platform::EnvControl field, char& key) override;
    void OnSpin(platform::EnvControl spin, int delta) override;
    void OnBrowseClick() override { SpeedButton1Click(); }

    void NumEdChange();
    void RateEdChange();
    void NumEdKeyPress(char& key);
    void SpeedButton1Click();

    // The positions the spin controls give at OK.
    std::int32_t NumUdPosition();
    std::int32_t RateudPosition();

    // The folder browser: takes the start folder, gives the chosen one; false when cancelled.
    std::function<bool(std::string& directory)> browseFolder;

private:
    platform::EnvDialogWindow& window_;
    const CaptureSettings& settings_;
    SpinModel NumUd{kNumRange.min, kNumRange.max, kNumRange.min};
    SpinModel Rateud{kRateRange.min, kRateRange.max, setting::Rate.defaultValue};
};

// SetEnvClick's body: a new dialog, shown modally, committed on OK, destroyed
// on every path; true when OK committed. browseFolder runs the folder browser
// over the dialog.
bool RunSettingsDialog(platform::EnvDialogFactory& factory, CaptureSettings& settings,
                       const std::function<void(std::int32_t)>& changeHotKey,
                       const std::function<bool(platform::EnvDialogWindow&, std::string&)>& browseFolder);

// The settings dialog as the main window uses it.
class SettingsDialog {
public:
    virtual ~SettingsDialog() = default;
    // Runs the dialog modally; on OK commits its values to the settings and
    // asks for the chosen hotkey through changeHotKey. True when OK committed.
    virtual bool Run(CaptureSettings& settings, const std::function<void(std::int32_t)>& changeHotKey) = 0;
};

// The dialog of this module with the folder browser component behind its drop-arrow button.
class EnvSettingsDialog : public SettingsDialog {
public:
    EnvSettingsDialog(platform::EnvDialogFactory& factory, platform::FolderBrowser& browser) : factory_(factory), browser_(browser) {}
    bool Run(CaptureSettings& settings, const std::function<void(std::int32_t)>& changeHotKey) override;

private:
    platform::EnvDialogFactory& factory_;
    platform::FolderBrowser& browser_;
};

}  // namespace vtrl
