// Win32 notification-area icon and global hotkey.
#include "win32/shell_win32.h"

#include <shellapi.h>

#include <cwchar>

#include "win32/text.h"

namespace vtrl::win32 {
namespace {

NOTIFYICONDATAW Describe(const platform::TrayIcon& icon, HICON handle) {
    NOTIFYICONDATAW nid{};
    // The first form of the record: icon, callback message and tip are all it needs.
    nid.cbSize = NOTIFYICONDATAW_V1_SIZE;
    nid.hWnd = ToHwnd(icon.window);
    nid.uID = icon.id;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = icon.callbackMessage;
    nid.hIcon = handle;
    const std::wstring tip = Widen(icon.tip);
    wcsncpy(nid.szTip, tip.c_str(), 63);
    return nid;
}

}  // namespace

void Win32Tray::Add(const platform::TrayIcon& icon) {
    NOTIFYICONDATAW nid = Describe(icon, icon_);
    Shell_NotifyIconW(NIM_ADD, &nid);
}

void Win32Tray::Delete(const platform::TrayIcon& icon) {
    NOTIFYICONDATAW nid = Describe(icon, icon_);
    Shell_NotifyIconW(NIM_DELETE, &nid);
}

std::uint32_t Win32HotKeys::AddGlobalAtom(const std::string& name) { return GlobalAddAtomW(Widen(name).c_str()); }

void Win32HotKeys::Register(std::uint32_t id, std::uint32_t virtualKey) {
    RegisterHotKey(nullptr, static_cast<int>(id), 0, virtualKey);
}

void Win32HotKeys::Unregister(std::uint32_t id) { UnregisterHotKey(nullptr, static_cast<int>(id)); }

}  // namespace vtrl::win32
