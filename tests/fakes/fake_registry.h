#pragma once
// An in-memory registry below the current user's root with the semantics the
// store relies on: typed values, data sizes, keys that exist or not, and keys
// as owned objects that log their closing.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace vtrl::fake {

class FakeRegistry : public platform::Registry {
public:
    std::unique_ptr<platform::RegistryKey> UserRoot() override;
    void Flush() override {
        calls.push_back("flush");
        ++flushes;
    }
    void FlushUnsynced() override {
        calls.push_back("flush unsynced");
        ++flushes;
    }
    void Sync() override { calls.push_back("sync"); }

    // Stores raw text data (zero bytes included) of any type; dataSize is its length.
    void Put(const std::string& path, const std::string& name, platform::RegistryType type, const std::string& data);
    bool HasKey(const std::string& path) const { return keys.count(Lower(path)) != 0; }
    const platform::RegistryValue* Get(const std::string& path, const std::string& name) const;

    static std::string Lower(std::string s);

    std::map<std::string, std::map<std::string, platform::RegistryValue>> keys;  // lower-case path
    std::map<std::string, std::vector<std::string>> order;                       // value names as first written
    std::vector<std::string> calls;
    std::set<std::string> failCreate;  // key paths whose creation fails
    std::set<std::string> failSet;     // value names whose setting fails
    int openHandles = 0;               // keys open below the root
    int flushes = 0;
};

}  // namespace vtrl::fake
