#pragma once
// The system's folder browser, asked to pick a folder. Nothing here includes
// an OS header.
#include <optional>
#include <string>

#include "platform/platform.h"

namespace vtrl::platform {

// What the browser offers and returns.
struct BrowseOptions {
    bool computers = false;        // browse for computers only
    bool printers = false;         // browse for printers only
    bool notBelowDomain = false;   // no network folders below the domain level
    bool fsAncestors = false;      // only file-system ancestors
    bool onlyFsDirs = false;       // only file-system folders
    bool statusText = false;       // a status line
    bool newStyle = false;         // the resizable new-style browser
    bool editBox = false;          // an edit field for the name
};

struct FolderRequest {
    WindowId owner = 0;         // the browser's parent window
    std::string title;          // UTF-8 instruction text above the tree; may be empty
    std::string preselection;   // the folder selected as the browser opens; empty for none
    BrowseOptions options;
};

class FolderBrowser {
public:
    virtual ~FolderBrowser() = default;
    // Runs the browser modally over the owner, from the whole namespace down.
    // Nothing when it was cancelled or closed; otherwise the chosen item's
    // UTF-8 file-system path, empty when the item has none. Errors raised
    // while it runs end it and pass to the caller.
    virtual std::optional<std::string> PickFolder(const FolderRequest& request) = 0;
    virtual PathStyle Paths() const { return PathStyle{}; }
};

}  // namespace vtrl::platform
