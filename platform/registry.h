#pragma once
// The registry beneath the settings file: keys of the current user's branch
// as owned objects, closed when they go. Texts are UTF-8 here; the backend
// converts at its edge. Nothing here includes an OS header.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace vtrl::platform {

// What the store needs to know of a value's type.
enum class RegistryType { Text, ExpandableText, Number, Binary, MultiText, Other };

struct RegistryValue {
    RegistryType type = RegistryType::Other;
    std::size_t dataSize = 0;  // in bytes, as stored
    std::string text;          // for the two text types: the data up to its first zero
};

class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // Creates (or opens) the subkey with all missing levels, full access,
    // non-volatile; nullptr when it cannot.
    virtual std::unique_ptr<RegistryKey> CreateSubKey(const std::string& path) = 0;
    // Opens an existing subkey with full access; nullptr when it cannot.
    virtual std::unique_ptr<RegistryKey> OpenSubKey(const std::string& path) = 0;
    // Nothing when the value does not exist.
    virtual std::optional<RegistryValue> Query(const std::string& name) = 0;
    // Stores the text as a text value with its terminating zero; false when it cannot.
    virtual bool SetText(const std::string& name, const std::string& text) = 0;
};

class Registry {
public:
    virtual ~Registry() = default;
    // The current user's root key.
    virtual std::unique_ptr<RegistryKey> UserRoot() = 0;
    // Makes the values set since the last call lasting, all together, where
    // a store keeps them back until then; raises the store's error when it
    // cannot. The system registry keeps each value as it is set.
    virtual void Flush() {}
    // The same, sooner: what it writes outlasts the program's end at once
    // and a loss of power only after the next Sync, so that no wait for the
    // disk lies before what comes next.
    virtual void FlushUnsynced() { Flush(); }
    virtual void Sync() {}
    // Why the branch could not be read as a whole, for the user (it then
    // starts empty, and what the program had stored is unknown); nothing
    // when it was read.
    virtual std::optional<std::string> Unread() const { return std::nullopt; }
};

}  // namespace vtrl::platform
