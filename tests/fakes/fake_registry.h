#pragma once
// An in-memory registry below HKEY_CURRENT_USER with the semantics the store
// relies on: typed values, data sizes, keys that exist or not.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace vtrl::fake {

class FakeRegistry : public platform::Registry {
public:
    bool CreateKey(Key parent, const std::string& path, Key& key) override;
    bool OpenKey(Key parent, const std::string& path, Key& key) override;
    bool QueryValue(Key key, const std::string& name, platform::RegistryValue& value) override;
    bool SetString(Key key, const std::string& name, const std::string& text) override;
    void CloseKey(Key key) override;

    // Stores raw text data (zero bytes included) of any type; dataSize is its length.
    void Put(const std::string& path, const std::string& name, std::uint32_t type, const std::string& data);
    bool HasKey(const std::string& path) const { return keys.count(Lower(path)) != 0; }
    const platform::RegistryValue* Get(const std::string& path, const std::string& name) const;

    static std::string Lower(std::string s);

    std::map<std::string, std::map<std::string, platform::RegistryValue>> keys;  // lower-case path
    std::map<std::string, std::vector<std::string>> order;                       // value names as first written
    std::vector<std::string> calls;
    std::set<std::string> failCreate;  // key paths whose creation fails
    std::set<std::string> failSet;     // value names whose setting fails
    int openHandles = 0;

private:
    std::string PathOf(Key parent, const std::string& path) const;
    std::map<Key, std::string> handles_;
    Key next_ = 100;
};

}  // namespace vtrl::fake
