#pragma once
// The system's folder browser, asked to pick a folder. Nothing here includes
// an OS header.
#include <optional>
#include <string>

#include "platform/platform.h"

namespace vtrl::platform {

struct FolderRequest {
    WindowId owner = 0;         // the browser's parent window
    std::string title;          // UTF-8 instruction text above the tree; may be empty
    std::string preselection;   // the folder selected as the browser opens; empty for none
};

class FolderBrowser {
public:
    virtual ~FolderBrowser() = default;
    // Runs the browser modally over the owner, offering the folders of the
    // file system from the top down. Nothing when it was cancelled or closed;
    // otherwise the chosen folder's UTF-8 path, empty when the item has none.
    // Errors raised while it runs end it and pass to the caller.
    virtual std::optional<std::string> PickFolder(const FolderRequest& request) = 0;
    virtual PathStyle Paths() const = 0;
};

}  // namespace vtrl::platform
