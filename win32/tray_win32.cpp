// Win32 backend for platform::Tray and platform::HotKeys: the notification-area icon in its first record form and the global hotkey of the thread; leaves out balloon tips, the icon's return after Explorer restarts, and modifier keys.
#include "win32/shell_win32.h"

#include <shellapi.h>

#include <cwchar>

#include "win32/text.h"

namespace vtrl::win32 {
namespace {

NOTIFYICONDATAW Describe(HWND window, HICON icon, const std::string& tip) {
    NOTIFYICONDATAW nid{};
    // The first form of the record: icon, callback message and tip are all it
    // needs, and every shell version takes it. Its tip holds 63 characters.
    nid.cbSize = NOTIFYICONDATAW_V1_SIZE;
    nid.hWnd = window;
    nid.uID = kTrayIconId;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = kTrayCallbackMessage;
    nid.hIcon = icon;
    const std::wstring wide = Widen(tip);
    wcsncpy(nid.szTip, wide.c_str(), 63);
    return nid;
}

}  // namespace

void Win32Tray::Add(const std::string& tip) {
    added_ = window_.Handle();
    tip_ = tip;
    NOTIFYICONDATAW nid = Describe(added_, window_.Icon(), tip_);
    Shell_NotifyIconW(NIM_ADD, &nid);
}

void Win32Tray::Remove() {
    // The shell knows the icon by window and id.
    if (!added_) return;
    NOTIFYICONDATAW nid = Describe(added_, window_.Icon(), tip_);
    Shell_NotifyIconW(NIM_DELETE, &nid);
    added_ = nullptr;
}

void Win32HotKeys::Register(HotKey key) {
    // Without a window the presses are posted to the thread, where the
    // application's loops look for them.
    RegisterHotKey(nullptr, app_.HotKeyId(), 0, kHotKeyVirtualKeys[static_cast<std::size_t>(key)]);
}

void Win32HotKeys::Unregister() { UnregisterHotKey(nullptr, app_.HotKeyId()); }

}  // namespace vtrl::win32
