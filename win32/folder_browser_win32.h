// Win32 backend for platform::FolderBrowser: the shell's SHBrowseForFolderW over the whole namespace, with the preselection, offering file-system folders only; leaves out a root folder, status-text updates, the new-style browser and filtering of the items shown.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <string>

#include "platform/folder_browser.h"

namespace vtrl::win32 {

// What the browser is asked for: folders of the file system only (a
// computer or a printer cannot be chosen), in the classic browser.
inline constexpr std::uint32_t kBrowseFlags = BIF_RETURNONLYFSDIRS;
static_assert(kBrowseFlags == 0x0001);

// Sees the running browser's notifications (BFFM_*) as the shell sends them,
// before the browser acts on them; for tests that watch the real dialog.
// Errors it raises end the browser and pass to PickFolder's caller.
class BrowseObserver {
public:
    virtual ~BrowseObserver() = default;
    virtual void OnBrowserMessage(HWND browser, UINT message, LPARAM param) = 0;
};

// Each PickFolder initialises COM (apartment-threaded, as the shell's browser
// requires) on the calling thread for its own duration and balances it
// afterwards, so callers need no COM set-up of their own. A thread already in
// the multithreaded apartment keeps it; the browser may then refuse the new
// dialog style. Folder names in any script (Japanese among them) come
// through unchanged.
class Win32FolderBrowser : public platform::FolderBrowser {
public:
    std::optional<std::string> PickFolder(const platform::FolderRequest& request) override;
    platform::PathStyle Paths() const override;
    void SetObserver(BrowseObserver* observer) { observer_ = observer; }

private:
    BrowseObserver* observer_ = nullptr;
};

}  // namespace vtrl::win32
