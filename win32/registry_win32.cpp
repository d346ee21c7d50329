// Win32 registry: keys with full access, values as REG_SZ through the wide API.
#include "win32/registry_win32.h"

#include <windows.h>

#include <vector>

#include "win32/text.h"

namespace vtrl::win32 {
namespace {

HKEY ToHkey(platform::Registry::Key key) { return key == 0 ? HKEY_CURRENT_USER : reinterpret_cast<HKEY>(key); }

}  // namespace

bool Win32Registry::CreateKey(Key parent, const std::string& path, Key& key) {
    HKEY created = nullptr;
    const LONG rc = RegCreateKeyExW(ToHkey(parent), Widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                    nullptr, &created, nullptr);
    if (rc != ERROR_SUCCESS) return false;
    key = reinterpret_cast<Key>(created);
    return true;
}

bool Win32Registry::OpenKey(Key parent, const std::string& path, Key& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(ToHkey(parent), Widen(path).c_str(), 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) return false;
    key = reinterpret_cast<Key>(opened);
    return true;
}

bool Win32Registry::QueryValue(Key key, const std::string& name, platform::RegistryValue& value) {
    const std::wstring wideName = Widen(name);
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(ToHkey(key), wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    value.type = type;
    value.dataSize = size;
    value.text.clear();
    if (size == 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) return true;
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = size;
    if (RegQueryValueExW(ToHkey(key), wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) != ERROR_SUCCESS)
        return false;
    // The text ends at its first zero, wherever the data ends.
    value.text = Narrow(std::wstring(data.data()));
    return true;
}

bool Win32Registry::SetString(Key key, const std::string& name, const std::string& text) {
    const std::wstring wide = Widen(text);
    const DWORD bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));  // with the terminating zero
    return RegSetValueExW(ToHkey(key), Widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()), bytes) ==
           ERROR_SUCCESS;
}

void Win32Registry::CloseKey(Key key) {
    if (key != 0) RegCloseKey(ToHkey(key));
}

}  // namespace vtrl::win32
