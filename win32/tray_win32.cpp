// Win32 backend for platform::Tray and platform::HotKeys: the notification-area
// icon with its balloon, and the global hotkey of the thread with what tells who
// may hold it. Leaves out the icon's return after Explorer restarts, and modifiers.
#include "win32/shell_win32.h"

#include <shellapi.h>

#include <cwchar>
#include <type_traits>

#include "core/texts.h"
#include "win32/handles.h"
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

// The system's own build number. GetVersionEx tells a program without the
// newest compatibility entries in its manifest an older system; ntdll's
// RtlGetVersion tells the truth, and is looked up so that the import table
// stays as it is.
std::uint32_t WindowsBuild() {
    using VersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return 0;
    // Through the generic function type, which converts to any other without a warning.
    const auto version = reinterpret_cast<VersionFunction>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!version || version(&info) != 0) return 0;
    return info.dwBuildNumber;
}

// Windows 11's "Print Screen opens screen capture" switch, where the user's
// settings hold it.
std::optional<std::uint32_t> PrintScreenForSnipping() {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Keyboard", 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    const RegKey key(opened);
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExW(key.Get(), L"PrintScreenKeyForSnippingEnabled", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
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

void Win32Tray::Notify(const std::string& text) {
    if (!added_) return;
    NOTIFYICONDATAW nid{};
    // The second form of the record is the first with the balloon's fields.
    nid.cbSize = NOTIFYICONDATAW_V2_SIZE;
    nid.hWnd = added_;
    nid.uID = kTrayIconId;
    nid.uFlags = NIF_INFO;
    nid.dwInfoFlags = NIIF_WARNING;
    nid.uTimeout = 30000;  // the longest the shell keeps a balloon up
    const std::wstring body = Widen(text), title = Widen(text::kApplicationTitle);
    wcsncpy(nid.szInfo, body.c_str(), std::size(nid.szInfo) - 1);
    wcsncpy(nid.szInfoTitle, title.c_str(), std::size(nid.szInfoTitle) - 1);
    Shell_NotifyIconW(NIM_MODIFY, &nid);
}

platform::Registration Win32HotKeys::Register(HotKey key) {
    using Outcome = platform::Registration::Outcome;
    UnregisterHotKey(nullptr, app_.HotKeyId());
    // Without a window the presses are posted to the thread, where the
    // application's loops look for them.
    if (RegisterHotKey(nullptr, app_.HotKeyId(), 0, kHotKeyVirtualKeys[static_cast<std::size_t>(key)]))
        return {Outcome::Registered, {}};
    // ERROR_HOTKEY_ALREADY_REGISTERED: another program, or the system itself, holds the key.
    return {Outcome::Refused, KeyRefusal{KeyRefusal::Holder::Program, WindowsBuild(), PrintScreenForSnipping()}};
}

void Win32HotKeys::Unregister() { UnregisterHotKey(nullptr, app_.HotKeyId()); }

}  // namespace vtrl::win32
