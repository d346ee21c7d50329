#pragma once
// The shell's folder browser as a narrow interface: one modal call, and a
// callback through which the running browser reports its notifications and
// takes a selection. Nothing here includes an OS header.
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace vtrl::platform {

// Browser notifications, numbered as the shell numbers them.
inline constexpr std::uint32_t kBffmInitialized = 1;  // the browser window exists
inline constexpr std::uint32_t kBffmSelChanged = 2;   // param: the new selection's item

// The running browser, as its callback sees it.
class BrowserWindow {
public:
    virtual ~BrowserWindow() = default;
    virtual WindowHandle Handle() const = 0;
    // Selects the folder with that path in the browser's tree; a path that
    // names no folder selects nothing.
    virtual void SetSelection(const std::string& path) = 0;
};

// Anything that can ride along as callback data. Polymorphic so that a
// callback can tell what it was given.
class BrowseClient {
public:
    virtual ~BrowseClient() = default;
};

// Called on the browsing thread, inside Browse. The result goes back to the
// shell (0 for every notification the program uses).
using BrowseCallbackProc = std::int32_t (*)(BrowserWindow& window, std::uint32_t message, std::intptr_t param,
                                            BrowseClient* data);

struct BrowseRequest {
    std::string title;        // UTF-8 instruction text above the tree; may be empty
    std::uint32_t flags = 0;  // the shell's browsing flags (BIF_*)
    BrowseCallbackProc callback = nullptr;
    BrowseClient* data = nullptr;
};

class FolderBrowser {
public:
    virtual ~FolderBrowser() = default;
    // Runs the browser modally over the owner window, from the whole shell
    // namespace down. False when it was cancelled or closed (path untouched).
    // True when an item was chosen: path is then its UTF-8 file-system path,
    // empty when the item has none.
    virtual bool Browse(WindowHandle owner, const BrowseRequest& request, std::string& path) = 0;
};

}  // namespace vtrl::platform
