// Win32 backend for the folder browser: SHBrowseForFolderW, its callback that preselects the folder, and the result's path; leaves out paths longer than MAX_PATH, which SHGetPathFromIDListW cannot return.
#include "win32/folder_browser_win32.h"

#include <objbase.h>
#include <shlobj.h>

#include "core/callback_errors.h"
#include "win32/handles.h"
#include "win32/text.h"
#include "win32/win32_platform.h"

namespace vtrl::win32 {
namespace {

// What the shell's callback data points at.
struct Browse {
    const platform::FolderRequest& request;
    BrowseObserver* observer;
    CallbackErrors errors;  // no exception may cross the shell's frames
};

int CALLBACK ShellCallback(HWND window, UINT message, LPARAM param, LPARAM data) {
    Browse& browse = *reinterpret_cast<Browse*>(data);
    // The browser is ending over an earlier error: nothing more is handed on.
    if (browse.errors.Pending()) return 0;
    const int result = browse.errors.Boundary<int>(0, [&] {
        if (browse.observer) browse.observer->OnBrowserMessage(window, message, param);
        // The tree exists only from BFFM_INITIALIZED on; a selection asked for
        // earlier would be lost. A path with a trailing separator (other than
        // a drive root's) names no folder to the shell and selects nothing.
        if (message == BFFM_INITIALIZED && !browse.request.preselection.empty()) {
            const std::wstring path = Widen(browse.request.preselection);
            SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
        }
        return 0;
    });
    // Ends the browser as cancelled; PickFolder passes the error on. Posted,
    // as the browser cannot end inside its own callback.
    if (browse.errors.Pending()) PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return result;
}

}  // namespace

std::optional<std::string> Win32FolderBrowser::PickFolder(const platform::FolderRequest& request) {
    const ComInit com;
    const std::wstring title = Widen(request.title);
    wchar_t displayName[MAX_PATH + 1] = {};  // filled by the shell, not used
    Browse browse{request, observer_, {}};

    BROWSEINFOW info;
    ZeroMemory(&info, sizeof info);
    info.hwndOwner = ToHwnd(request.owner);
    info.pidlRoot = nullptr;  // the whole namespace from the desktop down
    info.pszDisplayName = displayName;
    info.lpszTitle = title.c_str();  // an empty text, never null
    info.ulFlags = kBrowseFlags;
    info.lpfn = &ShellCallback;
    info.lParam = reinterpret_cast<LPARAM>(&browse);
    info.iImage = 0;

    // The browser runs the system's own loop: a hotkey press meanwhile is lost.
    const ItemIdList item(SHBrowseForFolderW(&info));
    browse.errors.RethrowPending();
    if (!item) return std::nullopt;
    wchar_t buffer[MAX_PATH + 1] = {};
    if (!SHGetPathFromIDListW(item.Get(), buffer)) buffer[0] = L'\0';
    return Narrow(buffer);
}

platform::PathStyle Win32FolderBrowser::Paths() const { return WindowsPaths(); }

}  // namespace vtrl::win32
