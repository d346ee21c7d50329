// Win32 backend for the settings dialog (platform/dialog.h): a window of standard controls built from the form table (dialog/env_form.h), its events and its modal loop; leaves out dialog resources and templates, and DPI changes while it shows.
#pragma once
#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/dialog.h"
#include "win32/handles.h"
#include "win32/shell_win32.h"
#include "win32/window_util.h"

namespace vtrl::win32 {

class Win32UpDnButton;

class Win32EnvDialog : public platform::EnvDialogWindow, public MessageWindow<Win32EnvDialog> {
public:
    explicit Win32EnvDialog(Win32Application& app);
    ~Win32EnvDialog() override;

    void SetEvents(platform::EnvDialogEvents* events) override { events_ = events; }
    std::string Text(platform::EnvControl control) override;
    void SetText(platform::EnvControl control, const std::string& text) override;
    bool Checked(platform::EnvControl control) override;
    void SetChecked(platform::EnvControl control, bool checked) override;
    int ItemIndex(platform::EnvControl control) override;
    void SetItemIndex(platform::EnvControl control, int index) override;
    platform::ModalResult ShowModal() override;
    platform::WindowId Id() override { return ToWindowId(Hwnd()); }

private:
    friend class MessageWindow<Win32EnvDialog>;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK NumberFieldProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HWND Control(platform::EnvControl control) const;

    Win32Application& app_;
    platform::EnvDialogEvents* events_ = nullptr;
    DpiScale scale_;
    Font font_;  // the controls' font: goes after them (declared before the button)
    std::optional<platform::ModalResult> modalResult_;  // none while the dialog runs
    WNDPROC numberFieldBase_ = nullptr;
    std::vector<int> radioIds_;  // the radio group's buttons in table order: its item indexes
    std::unique_ptr<Win32UpDnButton> UpDnButton1;
};

class Win32EnvDialogFactory : public platform::EnvDialogFactory {
public:
    explicit Win32EnvDialogFactory(Win32Application& app) : app_(app) {}
    std::unique_ptr<platform::EnvDialogWindow> Create() override { return std::make_unique<Win32EnvDialog>(app_); }

private:
    Win32Application& app_;
};

inline constexpr wchar_t kEnvDialogClass[] = L"VistrelEnvDialog";

}  // namespace vtrl::win32
