// The settings dialog on Qt Widgets, built from the form table (dialog/env_form.h),
// with its own modal loop. Leaves out layouts: every control keeps the table's place.
#pragma once
#include <QDialog>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "linux/qt/qt_shell.h"
#include "platform/dialog.h"

class QLineEdit;
class QCheckBox;
class QComboBox;
class QRadioButton;

namespace vtrl::qt {

class EnvDialogWidget;

class QtEnvDialog : public platform::EnvDialogWindow {
public:
    explicit QtEnvDialog(QtApplication& app);
    ~QtEnvDialog() override;

    void SetEvents(platform::EnvDialogEvents* events) override { events_ = events; }
    std::string Text(platform::EnvControl control) override;
    void SetText(platform::EnvControl control, const std::string& text) override;
    bool Checked(platform::EnvControl control) override;
    void SetChecked(platform::EnvControl control, bool checked) override;
    int ItemIndex(platform::EnvControl control) override;
    void SetItemIndex(platform::EnvControl control, int index) override;
    platform::ModalResult ShowModal() override;
    platform::WindowId Id() override;

    // What the controls report, each through the application's guard.
    void Event(const std::function<void(platform::EnvDialogEvents&)>& call);
    void SetResult(platform::ModalResult result) { modalResult_ = result; }
    // The control of a table number.
    QWidget* Control(int id) const;

private:
    QtApplication& app_;
    platform::EnvDialogEvents* events_ = nullptr;
    std::unique_ptr<EnvDialogWidget> widget_;
    std::map<int, QWidget*> controls_;
    std::vector<int> radioIds_;  // the radio buttons in table order: the group's item indexes
    std::optional<platform::ModalResult> modalResult_;  // none while the dialog runs
};

class QtEnvDialogFactory : public platform::EnvDialogFactory {
public:
    explicit QtEnvDialogFactory(QtApplication& app) : app_(app) {}
    std::unique_ptr<platform::EnvDialogWindow> Create() override { return std::make_unique<QtEnvDialog>(app_); }

private:
    QtApplication& app_;
};

}  // namespace vtrl::qt
