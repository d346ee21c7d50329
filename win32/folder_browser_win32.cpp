// The folder browser: SHBrowseForFolderW with a callback that forwards to the
// portable one and carries out its selection requests.
#include "win32/folder_browser_win32.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <exception>

#include "win32/text.h"
#include "win32/win32_platform.h"

namespace vtrl::win32 {

static_assert(platform::kBffmInitialized == BFFM_INITIALIZED);
static_assert(platform::kBffmSelChanged == BFFM_SELCHANGED);

namespace {

// COM for the calling thread while the browser runs.
class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) CoUninitialize();  // S_FALSE too: every success counts once
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT result_;
};

// An item identifier list from the shell's task allocator, released with it.
class ItemIdList {
public:
    explicit ItemIdList(LPITEMIDLIST list) : list_(list) {}
    ~ItemIdList() { CoTaskMemFree(list_); }
    ItemIdList(const ItemIdList&) = delete;
    ItemIdList& operator=(const ItemIdList&) = delete;
    LPITEMIDLIST Get() const { return list_; }

private:
    LPITEMIDLIST list_;
};

class ShellBrowserWindow : public platform::BrowserWindow {
public:
    explicit ShellBrowserWindow(HWND window) : window_(window) {}
    platform::WindowHandle Handle() const override { return ToHandle(window_); }
    void SetSelection(const std::string& path) override {
        const std::wstring wide = Widen(path);
        SendMessageW(window_, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
    }

private:
    HWND window_;
};

// What the shell's callback data points at.
struct Bridge {
    const platform::BrowseRequest& request;
    std::exception_ptr error;  // no exception may cross the shell's frames
};

int CALLBACK ShellCallback(HWND window, UINT message, LPARAM param, LPARAM data) {
    Bridge& bridge = *reinterpret_cast<Bridge*>(data);
    if (!bridge.request.callback || bridge.error) return 0;
    try {
        ShellBrowserWindow browser(window);
        return bridge.request.callback(browser, message, param, bridge.request.data);
    } catch (...) {
        // Ends the browser as cancelled; Browse passes the error on.
        bridge.error = std::current_exception();
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    }
}

}  // namespace

bool Win32FolderBrowser::Browse(platform::WindowHandle owner, const platform::BrowseRequest& request,
                                std::string& path) {
    ComApartment com;
    const std::wstring title = Widen(request.title);
    wchar_t displayName[MAX_PATH + 1] = {};  // filled by the shell, not used
    Bridge bridge{request, nullptr};

    BROWSEINFOW info;
    ZeroMemory(&info, sizeof info);
    info.hwndOwner = ToHwnd(owner);
    info.pidlRoot = nullptr;  // the whole namespace from the desktop down
    info.pszDisplayName = displayName;
    info.lpszTitle = title.c_str();  // an empty text, never null
    info.ulFlags = request.flags;
    info.lpfn = &ShellCallback;
    info.lParam = reinterpret_cast<LPARAM>(&bridge);
    info.iImage = 0;

    const ItemIdList item(SHBrowseForFolderW(&info));
    if (bridge.error) std::rethrow_exception(bridge.error);
    if (!item.Get()) return false;
    wchar_t buffer[MAX_PATH + 1] = {};
    if (!SHGetPathFromIDListW(item.Get(), buffer)) buffer[0] = L'\0';
    path = Narrow(buffer);
    return true;
}

}  // namespace vtrl::win32
