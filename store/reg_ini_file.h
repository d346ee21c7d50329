#pragma once
// A settings file over the registry: sections are subkeys of one program key,
// every value is stored as text.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/registry.h"

namespace vtrl {

class TRegIniFile {
public:
    // Creates the program key with all missing levels; a failure is not
    // reported (the reads then find nothing and give their defaults).
    TRegIniFile(platform::Registry& registry, const std::string& keyPath);
    ~TRegIniFile();
    TRegIniFile(const TRegIniFile&) = delete;
    TRegIniFile& operator=(const TRegIniFile&) = delete;

    // Raise an Error for a value whose data is neither text type.
    std::string ReadString(const std::string& section, const std::string& name, const std::string& defaultValue);
    std::int32_t ReadInteger(const std::string& section, const std::string& name, std::int32_t defaultValue);
    bool ReadBool(const std::string& section, const std::string& name, bool defaultValue);

    // Raise an Error when the section cannot be created or the value not set.
    void WriteString(const std::string& section, const std::string& name, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& name, std::int32_t value);
    void WriteBool(const std::string& section, const std::string& name, bool value);
    // Makes the values written so far lasting in a store that keeps them
    // back until then; raises an Error when it cannot.
    void UpdateFile();
    // The same, without the wait for the disk (Registry::FlushUnsynced).
    void UpdateFileUnsynced();

private:
    platform::Registry& registry_;
    std::unique_ptr<platform::RegistryKey> key_;  // the program key; none when it could not be had
};

}  // namespace vtrl
