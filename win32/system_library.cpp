// Win32 backend, DLLs of the system loaded at run time by their full path in the system folder; leaves out every other folder.
#include "win32/system_library.h"

#include <cwchar>

namespace vtrl::win32 {

HMODULE LoadSystemLibrary(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    const UINT folder = GetSystemDirectoryW(path, MAX_PATH);
    // 0 is a failure, and a length at or above the buffer a folder that does not fit.
    if (folder == 0 || folder >= MAX_PATH) return nullptr;
    const size_t room = MAX_PATH - static_cast<size_t>(folder);
    const size_t length = std::wcslen(name);
    if (length + 2 > room) return nullptr;  // the backslash, the name and its terminator
    path[folder] = L'\\';
    std::wmemcpy(path + folder + 1, name, length + 1);
    return LoadLibraryW(path);
}

}  // namespace vtrl::win32
