#pragma once
// TSBDialog: the system's folder browser behind two properties and one call.
// Set Directory to the folder to preselect, call Execute; when it returns true
// Directory holds the chosen folder.
#include <functional>
#include <string>

#include "platform/folder_browser.h"

namespace vtrl {

// The path the browser is asked to preselect for a start folder: one trailing
// separator removed when the text is longer than a root, so that a root such
// as "C:\" or "/" keeps it.
std::string PreselectionPath(const std::string& directory, const platform::PathStyle& style);

class TSBDialog {
public:
    // ownerWindow gives the window that becomes the browser's parent; it is
    // asked at each Execute, so the owner may create its window only then.
    TSBDialog(platform::FolderBrowser& browser, std::function<platform::WindowId()> ownerWindow);
    virtual ~TSBDialog() = default;
    TSBDialog(const TSBDialog&) = delete;
    TSBDialog& operator=(const TSBDialog&) = delete;

    // Runs the browser modally, opening at Directory (PreselectionPath of it)
    // when that is not empty. True when a folder was chosen: Directory is then
    // the system's path for it, unchanged (empty when the item has none).
    // False when cancelled or closed: Directory stays as it was.
    virtual bool Execute();

    std::string Directory;  // UTF-8; before Execute the folder to preselect
    std::string Caption;    // UTF-8 instruction text above the folder tree

private:
    platform::FolderBrowser& browser_;
    std::function<platform::WindowId()> ownerWindow_;
};

}  // namespace vtrl
