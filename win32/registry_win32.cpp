// Win32 backend for platform::RegistryKey: opened and created keys closed by their owner, values read with their type and written as REG_SZ; leaves out writing any other type.
#include "win32/registry_win32.h"

#include <windows.h>

#include <vector>

#include "win32/handles.h"
#include "win32/text.h"

namespace vtrl::win32 {
namespace {

using platform::RegistryType;

// The system's value types the store tells apart; every other is Other.
struct TypeName {
    DWORD system;
    RegistryType type;
};
constexpr TypeName kRegistryTypes[] = {
    {REG_SZ, RegistryType::Text},       {REG_EXPAND_SZ, RegistryType::ExpandableText},
    {REG_DWORD, RegistryType::Number},  {REG_BINARY, RegistryType::Binary},
    {REG_MULTI_SZ, RegistryType::MultiText},
};

RegistryType TypeOf(DWORD system) {
    for (const TypeName& t : kRegistryTypes)
        if (t.system == system) return t.type;
    return RegistryType::Other;
}

class Win32RegistryKey : public platform::RegistryKey {
public:
    // The root key is predefined: it is used, never closed.
    static std::unique_ptr<platform::RegistryKey> Root() {
        return std::unique_ptr<platform::RegistryKey>(new Win32RegistryKey(HKEY_CURRENT_USER, RegKey()));
    }

    std::unique_ptr<platform::RegistryKey> CreateSubKey(const std::string& path) override {
        HKEY created = nullptr;
        if (RegCreateKeyExW(key_, Widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &created,
                            nullptr) != ERROR_SUCCESS)
            return nullptr;
        return Owning(RegKey(created));
    }

    std::unique_ptr<platform::RegistryKey> OpenSubKey(const std::string& path) override {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(key_, Widen(path).c_str(), 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) return nullptr;
        return Owning(RegKey(opened));
    }

    std::optional<platform::RegistryValue> Query(const std::string& name) override {
        const std::wstring wideName = Widen(name);
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key_, wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
        platform::RegistryValue value;
        value.type = TypeOf(type);
        value.dataSize = size;
        if (size == 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) return value;
        // Stored texts need not end with a zero, nor fill whole characters:
        // one more character of zeros ends the text in any case.
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = size;
        if (RegQueryValueExW(key_, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) != ERROR_SUCCESS)
            return std::nullopt;
        // The text ends at its first zero, wherever the data ends.
        value.text = Narrow(std::wstring(data.data()));
        return value;
    }

    bool SetText(const std::string& name, const std::string& text) override {
        const std::wstring wide = Widen(text);
        const DWORD bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));  // with the terminating zero
        return RegSetValueExW(key_, Widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()), bytes) ==
               ERROR_SUCCESS;
    }

private:
    Win32RegistryKey(HKEY key, RegKey owned) : key_(key), owned_(std::move(owned)) {}
    static std::unique_ptr<platform::RegistryKey> Owning(RegKey owned) {
        const HKEY key = owned.Get();
        return std::unique_ptr<platform::RegistryKey>(new Win32RegistryKey(key, std::move(owned)));
    }

    HKEY key_;
    RegKey owned_;  // empty for the root
};

}  // namespace

std::unique_ptr<platform::RegistryKey> Win32Registry::UserRoot() { return Win32RegistryKey::Root(); }

}  // namespace vtrl::win32
