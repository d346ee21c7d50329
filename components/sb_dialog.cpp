// The folder browser component: request building, preselection and result.
#include "components/sb_dialog.h"

#include <cstddef>
#include <utility>

namespace vtrl {

namespace {

// Characters, not bytes, of a UTF-8 text: "画\" is two characters long.
std::size_t CharacterCount(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0u) != 0x80u) ++n;
    return n;
}

}  // namespace

std::string PreselectionPath(const std::string& directory, const platform::PathStyle& style) {
    std::string path = directory;
    // The browser does not find a folder named with its trailing separator,
    // but a root ("C:\\", "/") needs its separator to name the root.
    if (CharacterCount(path) > style.rootLength && path.back() == style.separator) path.pop_back();
    return path;
}

TSBDialog::TSBDialog(platform::FolderBrowser& browser, std::function<platform::WindowId()> ownerWindow)
    : browser_(browser), ownerWindow_(std::move(ownerWindow)) {}

bool TSBDialog::Execute() {
    platform::FolderRequest request;
    request.owner = ownerWindow_ ? ownerWindow_() : 0;
    request.title = Caption;
    if (!Directory.empty()) request.preselection = PreselectionPath(Directory, browser_.Paths());
    std::optional<std::string> chosen = browser_.PickFolder(request);
    if (!chosen) return false;
    Directory = std::move(*chosen);
    return true;
}

}  // namespace vtrl
