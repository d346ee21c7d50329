// Qt backend for platform::FolderBrowser: QFileDialog choosing a directory over its owner, opening at the preselection; leaves out the browse options that name Windows' namespace (computers, printers, domains), which have no counterpart in a file system.
#pragma once
#include "linux/qt/qt_shell.h"
#include "platform/folder_browser.h"

namespace vtrl::qt {

class QtFolderBrowser : public platform::FolderBrowser {
public:
    explicit QtFolderBrowser(QtApplication& app) : app_(app) {}
    std::optional<std::string> PickFolder(const platform::FolderRequest& request) override;
    platform::PathStyle Paths() const override;

private:
    QtApplication& app_;
};

}  // namespace vtrl::qt
