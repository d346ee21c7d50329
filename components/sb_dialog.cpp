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

std::uint32_t BrowseFlags(TSBDlgOptions options) {
    std::uint32_t flags = 0;
    for (std::uint8_t ordinal = 0; ordinal < 8; ++ordinal)
        if (options.Contains(static_cast<TSBDlgOption>(ordinal))) flags |= BrowseFlagTable[ordinal];
    return flags;
}

std::string PreselectionPath(const std::string& directory) {
    std::string path = directory;
    // The shell does not find a folder named with its trailing separator,
    // but a drive root needs its separator to name the root.
    if (CharacterCount(path) > 3 && path.back() == '\\') path.pop_back();
    return path;
}

TSBDialog::TSBDialog(platform::FolderBrowser& browser, std::function<platform::WindowHandle()> ownerWindow)
    : browser_(browser), ownerWindow_(std::move(ownerWindow)) {}

bool TSBDialog::Execute() {
    platform::BrowseRequest request;
    request.title = Caption;
    request.flags = BrowseFlags(Options);
    request.callback = &BrowseCallback;
    request.data = this;
    const platform::WindowHandle owner = ownerWindow_ ? ownerWindow_() : 0;
    std::string path;
    if (!browser_.Browse(owner, request, path)) return false;
    Directory = std::move(path);
    return true;
}

std::int32_t BrowseCallback(platform::BrowserWindow& window, std::uint32_t message, std::intptr_t /*param*/,
                            platform::BrowseClient* data) {
    const auto* dialog = dynamic_cast<const TSBDialog*>(data);
    if (!dialog || message != platform::kBffmInitialized || dialog->Directory.empty()) return 0;
    window.SetSelection(PreselectionPath(dialog->Directory));
    return 0;
}

}  // namespace vtrl
