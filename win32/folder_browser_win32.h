// The shell's folder browser through the wide API, so that folder names in
// any script (Japanese among them) come through unchanged.
#pragma once
#include <string>

#include "platform/folder_browser.h"

namespace vtrl::win32 {

// Each Browse initialises COM (apartment-threaded, as the shell's browser
// requires) on the calling thread for its own duration and balances it
// afterwards, so callers need no COM set-up of their own. A thread already in
// the multithreaded apartment keeps it; the browser may then refuse the new
// dialog style.
class Win32FolderBrowser : public platform::FolderBrowser {
public:
    bool Browse(platform::WindowHandle owner, const platform::BrowseRequest& request, std::string& path) override;
};

}  // namespace vtrl::win32
