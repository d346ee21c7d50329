#pragma once
// The current user's registry branch kept in a text file in the registry
// editor's export format ("Windows Registry Editor Version 5.00", keys in
// brackets, "name"="text", dword:, hex: and hex(n): values), UTF-8. It stands
// in for the registry where the system has none: the store reads and writes
// it through the same key operations, so names, types, texts and errors stay
// those of the registry. The file is read once and written once per Flush.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/registry.h"

namespace vtrl {

// What reading the file found.
struct RegFileRead {
    enum class Outcome { Absent, Whole, Unreadable };
    Outcome outcome = Outcome::Absent;
    std::string text;    // Whole: every byte of the file
    std::string reason;  // Unreadable: why, as the system words it
};

// Where the file lives; the backend does the file system's part.
class RegFileStorage {
public:
    virtual ~RegFileStorage() = default;
    // The file's path, for messages.
    virtual std::string Path() const = 0;
    // Absent only when there is no file; Unreadable when it could not be
    // opened or read to its end.
    virtual RegFileRead Read() = 0;
    // Replaces the file as a whole, so that a failure or a crash leaves either
    // the old file or the new one, never a part, also after a loss of power;
    // false, with the reason, when it could not.
    virtual bool Replace(const std::string& content, std::string& reason) = 0;
    // The same without waiting for the disk: the new file outlasts the
    // program's end at once, a loss of power once Sync has returned.
    virtual bool ReplaceUnsynced(const std::string& content, std::string& reason) { return Replace(content, reason); }
    virtual bool Sync(std::string& /*reason*/) { return true; }
    // Keeps a copy of a file that could not be parsed beside it, beside the
    // copies kept before; where it lies, or nothing when the copy could not
    // be made whole.
    virtual std::optional<std::string> KeepUnreadable(const std::string& content) = 0;
};

// One value as the file holds it.
struct RegFileValue {
    std::string name;
    platform::RegistryType type = platform::RegistryType::Text;
    std::uint32_t kind = 1;          // the registry's type number, kept for writing back
    std::vector<std::uint8_t> data;  // as the registry stores it: texts in UTF-16LE with their terminating zero
};

struct RegFileKey {
    std::string path;  // below HKEY_CURRENT_USER, as first written
    std::vector<RegFileValue> values;
    std::unordered_map<std::string, std::size_t> byName;  // lower-case name -> index in values

    const RegFileValue* Value(const std::string& name) const;
    // Replaces the value of that name, in any case, or adds it.
    void Set(RegFileValue value);
};

// The file's text, parsed; on failure the line that could not be read (1 = the first).
struct RegFileParse {
    std::vector<RegFileKey> keys;
    int errorLine = 0;
};
RegFileParse ParseRegFile(const std::string& text);
std::string FormatRegFile(const std::vector<RegFileKey>& keys);

// A text of the program (UTF-8, where any byte may stand) as the UTF-16 units
// the registry stores, and back. Every byte string comes back as it went in:
// bytes that are no UTF-8 travel as the lone units U+DC80..U+DCFF, and lone
// surrogates written as UTF-8 (WTF-8) as themselves.
std::vector<std::uint16_t> TextToUnits(const std::string& text);
std::string UnitsToText(const std::vector<std::uint16_t>& units);

class FileRegistry : public platform::Registry {
public:
    explicit FileRegistry(RegFileStorage& storage) : storage_(storage) {}
    // Reads the file at the first use. A file that cannot be read or parsed
    // leaves the branch empty and says so in Unread (the file and the reason
    // or the line, and what follows). A parsed file that failed is kept
    // aside first; while it is not kept, or could not be read at all,
    // nothing is written.
    std::unique_ptr<platform::RegistryKey> UserRoot() override;
    // Write the whole branch in one replacement; raise an Error naming the
    // file when they cannot.
    void Flush() override;
    void FlushUnsynced() override;
    void Sync() override;
    std::optional<std::string> Unread() const override { return unread_; }

    // What the file holds now.
    const std::vector<RegFileKey>& Keys() const { return keys_; }
    RegFileKey* Find(const std::string& path);
    RegFileKey& Create(const std::string& path);

private:
    void Adopt(std::vector<RegFileKey> keys);
    void Write(bool synced);

    RegFileStorage& storage_;
    bool loaded_ = false;
    bool writable_ = true;
    bool unsynced_ = false;  // the last replacement has yet to reach the disk
    std::optional<std::string> unread_;
    std::vector<RegFileKey> keys_;
    std::unordered_map<std::string, std::size_t> byPath_;  // lower-case path -> index in keys_
    std::unordered_set<std::string> implied_;              // lower-case paths above a key
};

}  // namespace vtrl
