// The Win32 settings dialog: its window, its standard controls and its modal loop.
#pragma once
#include <windows.h>

#include <map>
#include <memory>

#include "platform/dialog.h"
#include "win32/shell_win32.h"

namespace vtrl::win32 {

class Win32EnvDialog : public platform::EnvDialogWindow {
public:
    explicit Win32EnvDialog(Win32Application& app);
    ~Win32EnvDialog() override;
    Win32EnvDialog(const Win32EnvDialog&) = delete;
    Win32EnvDialog& operator=(const Win32EnvDialog&) = delete;

    void SetEvents(platform::EnvDialogEvents* events) override { events_ = events; }
    std::string Text(platform::EnvControl control) override;
    void SetText(platform::EnvControl control, const std::string& text) override;
    bool Checked(platform::EnvControl control) override;
    void SetChecked(platform::EnvControl control, bool checked) override;
    int ItemIndex(platform::EnvControl control) override;
    void SetItemIndex(platform::EnvControl control, int index) override;
    int ShowModal() override;
    platform::WindowHandle Handle() override { return ToHandle(hwnd_); }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK NumberFieldProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    HWND Child(const wchar_t* cls, const std::string& text, DWORD style, int x, int y, int w, int h, int id);
    HWND Control(platform::EnvControl control) const;
    int Scale(int pixels) const;

    Win32Application& app_;
    platform::EnvDialogEvents* events_ = nullptr;
    HWND hwnd_ = nullptr;
    HFONT font_ = nullptr;
    int dpi_ = 96;
    int modalResult_ = 0;
    WNDPROC numberFieldBase_ = nullptr;
    std::unique_ptr<class Win32UpDnButton> UpDnButton1;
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
