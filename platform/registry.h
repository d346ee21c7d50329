#pragma once
// The registry calls beneath the settings file, below HKEY_CURRENT_USER.
// Texts are UTF-8 here; the platform converts at its edge.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vtrl::platform {

inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;

struct RegistryValue {
    std::uint32_t type = kRegNone;
    std::size_t dataSize = 0;  // in bytes, as stored
    std::string text;          // for the two text types: the data up to its first zero
};

class Registry {
public:
    using Key = std::uintptr_t;  // 0: the current user's root
    virtual ~Registry() = default;
    // Creates (or opens) the subkey with all missing levels, full access, non-volatile.
    virtual bool CreateKey(Key parent, const std::string& path, Key& key) = 0;
    // Opens an existing subkey with full access.
    virtual bool OpenKey(Key parent, const std::string& path, Key& key) = 0;
    // False when the value does not exist.
    virtual bool QueryValue(Key key, const std::string& name, RegistryValue& value) = 0;
    // Stores the text as a REG_SZ value with its terminating zero.
    virtual bool SetString(Key key, const std::string& name, const std::string& text) = 0;
    virtual void CloseKey(Key key) = 0;
};

}  // namespace vtrl::platform
