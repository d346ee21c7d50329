// The folder browser: Qt's own directory dialog over its owner. Leaves out the
// options that name Windows' namespace (computers, printers, domains).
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
