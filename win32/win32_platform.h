// The Win32 implementations of the platform services.
#pragma once
#include <windows.h>

#include <functional>

#include "platform/platform.h"

namespace vtrl::win32 {

inline platform::WindowHandle ToHandle(HWND window) { return reinterpret_cast<platform::WindowHandle>(window); }
inline HWND ToHwnd(platform::WindowHandle window) { return reinterpret_cast<HWND>(window); }

class Win32Screen : public platform::Screen {
public:
    int Width() override;
    int Height() override;
    platform::WindowHandle DesktopWindow() override;
    platform::DcHandle GetDC(platform::WindowHandle window) override;
    void ReleaseDC(platform::WindowHandle window, platform::DcHandle dc) override;
    std::unique_ptr<platform::Surface> CreateSurface() override;
    platform::DisplayFormat Display() override;
};

class Win32Windows : public platform::Windows {
public:
    platform::WindowHandle ForegroundWindow() override;
    bool Exists(platform::WindowHandle window) override;
    Rect WindowRect(platform::WindowHandle window) override;
    Rect ClientRect(platform::WindowHandle window) override;
};

class Win32FileSystem : public platform::FileSystem {
public:
    std::unique_ptr<platform::File> CreateAlways(const std::string& path) override;
};

// Handles pending messages of the thread; the hook sees each one first and
// may mark it handled, which skips translation and dispatch.
class Win32MessagePump : public platform::MessagePump {
public:
    using Hook = std::function<void(MSG& message, bool& handled)>;
    void ProcessMessages() override;
    // Takes, hooks, translates and dispatches one message; false when the
    // queue was empty. A quit message sets Terminated(). With a dialog window,
    // its keyboard navigation (Tab, Enter, Esc) comes before dispatch.
    bool HandleOne(HWND dialog = nullptr);
    void SetHook(Hook hook) { hook_ = std::move(hook); }
    bool Terminated() const { return terminated_; }

private:
    Hook hook_;
    bool terminated_ = false;
};

}  // namespace vtrl::win32
