// Win32 backend for the capture's services (platform/platform.h): screen, windows, files and the message pump; leaves out other monitors than the primary one and files not reachable by a plain path.
#pragma once
#include <windows.h>

#include "core/capture.h"
#include "platform/platform.h"
#include "platform/shell.h"
#include "win32/handles.h"

namespace vtrl::win32 {

inline platform::WindowId ToWindowId(HWND window) { return reinterpret_cast<platform::WindowId>(window); }
inline HWND ToHwnd(platform::WindowId window) { return reinterpret_cast<HWND>(window); }

class Win32Screen : public platform::Screen {
public:
    // The copy's section goes `keepMs` after the last copy that no capture reads any more.
    explicit Win32Screen(UINT keepMs = kScreenCopyKeptMilliseconds) : keepMs_(keepMs) {}
    ~Win32Screen() override;
    Win32Screen(const Win32Screen&) = delete;
    Win32Screen& operator=(const Win32Screen&) = delete;
    int Width() override;
    int Height() override;
    platform::DisplayFormat Display() override;
    void CopyToImage(const Rect& area, Image& image) override;
    // Into a 24-bit DIB section of the screen's size, kept from copy to copy.
    ImageView Copy() override;
    // Whether the section of the last copy is still kept, for tests.
    bool KeepsCopy() const { return section_.Get() != nullptr; }

private:
    static void CALLBACK OnRestTimer(HWND, UINT, UINT_PTR timer, DWORD);
    // Lets the section go unless a capture still reads it; then the timer tries again.
    void Rest();

    UINT keepMs_;
    UINT_PTR restTimer_ = 0;  // a thread timer, handled by the message pump
    GdiObject<HBITMAP> section_;
    const std::uint8_t* sectionBits_ = nullptr;
    int sectionWidth_ = 0, sectionHeight_ = 0;
};

class Win32Windows : public platform::Windows {
public:
    platform::WindowId Foreground() override;
    std::optional<platform::WindowPlacement> Placement(platform::WindowId window) override;
};

// Drive-letter paths: "\\" between the parts, a root of three characters
// ("C:\\"), and an empty Folder standing for the current drive's root.
platform::PathStyle WindowsPaths();

class Win32FileSystem : public platform::FileSystem {
public:
    std::unique_ptr<platform::File> CreateAlways(const std::string& path) override;
    NewFile CreateNew(const std::string& path) override;
    platform::PathStyle Paths() const override { return WindowsPaths(); }
};

// Handles pending messages of the thread. With a hotkey handler set, every
// WM_HOTKEY is taken out before translation and dispatch: the handler is
// called for the given identifier, any other press is dropped.
class Win32MessagePump : public platform::MessagePump {
public:
    void ProcessMessages() override;
    // Takes, filters, translates and dispatches one message; false when the
    // queue was empty. A quit message sets Terminated(). With a dialog window,
    // its keyboard navigation (Tab, Enter, Esc) comes before dispatch. Errors
    // of the handling, those kept at the procedures' boundary included, pass
    // to the caller.
    bool HandleOne(HWND dialog = nullptr);
    void SetHotKeyHandler(platform::HotKeyHandler* handler, int hotKeyId) {
        hotKeys_ = handler;
        hotKeyId_ = hotKeyId;
    }
    bool Terminated() const { return terminated_; }

private:
    bool TakeOne(HWND dialog);

    platform::HotKeyHandler* hotKeys_ = nullptr;
    int hotKeyId_ = 0;
    bool terminated_ = false;
};

}  // namespace vtrl::win32
