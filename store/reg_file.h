#pragma once
// The current user's registry branch kept in a text file in the registry
// editor's export format ("Windows Registry Editor Version 5.00", keys in
// brackets, "name"="text", dword:, hex: and hex(n): values), UTF-8. It stands
// in for the registry where the system has none: the store reads and writes
// it through the same key operations, so names, types, texts and errors stay
// those of the registry.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace vtrl {

// Where the file lives; the backend does the file system's part.
class RegFileStorage {
public:
    virtual ~RegFileStorage() = default;
    // The file's path, for messages.
    virtual std::string Path() const = 0;
    // The whole file, or nothing when there is none.
    virtual std::optional<std::string> Read() = 0;
    // Replaces the file as a whole, so that a failure or a crash leaves either
    // the old file or the new one, never a part; false when it could not.
    virtual bool Replace(const std::string& content) = 0;
    // Keeps a file that could not be read beside the one that replaces it.
    virtual void KeepUnreadable() = 0;
};

// One value as the file holds it.
struct RegFileValue {
    std::string name;
    platform::RegistryType type = platform::RegistryType::Text;
    std::uint32_t kind = 1;           // the registry's type number, kept for writing back
    std::vector<std::uint8_t> data;   // texts: UTF-8 with their terminating zero; hex(2)/hex(7): UTF-16LE as stored
};

struct RegFileKey {
    std::string path;  // below HKEY_CURRENT_USER, as first written
    std::vector<RegFileValue> values;
};

// The file's text, parsed; on failure the line that could not be read (1 = the first).
struct RegFileParse {
    std::vector<RegFileKey> keys;
    int errorLine = 0;
};
RegFileParse ParseRegFile(const std::string& text);
std::string FormatRegFile(const std::vector<RegFileKey>& keys);

class FileRegistry : public platform::Registry {
public:
    explicit FileRegistry(RegFileStorage& storage) : storage_(storage) {}
    // Reads the file at the first use. A file that cannot be read is kept
    // aside and reported (an Error naming the file and the line); the branch
    // starts empty then.
    std::unique_ptr<platform::RegistryKey> UserRoot() override;

    // What the file holds now (for tests and the key objects).
    std::vector<RegFileKey>& Keys() { return keys_; }
    // Writes the whole branch back; false when the file could not be replaced.
    bool Store();
    RegFileKey* Find(const std::string& path);
    RegFileKey& Create(const std::string& path);

private:
    RegFileStorage& storage_;
    bool loaded_ = false;
    std::vector<RegFileKey> keys_;
};

}  // namespace vtrl
