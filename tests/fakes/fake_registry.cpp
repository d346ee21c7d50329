#include "tests/fakes/fake_registry.h"

#include <algorithm>
#include <cctype>

namespace vtrl::fake {

std::string FakeRegistry::Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string FakeRegistry::PathOf(Key parent, const std::string& path) const {
    if (parent == 0) return Lower(path);
    return handles_.at(parent) + "\\" + Lower(path);
}

bool FakeRegistry::CreateKey(Key parent, const std::string& path, Key& key) {
    const std::string full = PathOf(parent, path);
    calls.push_back("create " + path);
    if (failCreate.count(full)) return false;
    // Every missing level comes into being.
    std::string level;
    for (std::size_t i = 0; i <= full.size(); ++i) {
        if (i == full.size() || full[i] == '\\') keys[full.substr(0, i)];
    }
    key = next_++;
    handles_[key] = full;
    ++openHandles;
    return true;
}

bool FakeRegistry::OpenKey(Key parent, const std::string& path, Key& key) {
    const std::string full = PathOf(parent, path);
    calls.push_back("open " + path);
    if (!keys.count(full)) return false;
    key = next_++;
    handles_[key] = full;
    ++openHandles;
    return true;
}

bool FakeRegistry::QueryValue(Key key, const std::string& name, platform::RegistryValue& value) {
    calls.push_back("query " + name);
    const auto& values = keys.at(handles_.at(key));
    const auto it = values.find(Lower(name));
    if (it == values.end()) return false;
    value = it->second;
    if (value.type == platform::kRegSz || value.type == platform::kRegExpandSz)
        value.text = value.text.substr(0, value.text.find('\0'));
    else
        value.text.clear();
    return true;
}

bool FakeRegistry::SetString(Key key, const std::string& name, const std::string& text) {
    calls.push_back("set " + name + "=" + text);
    if (failSet.count(name)) return false;
    const std::string& path = handles_.at(key);
    auto& values = keys[path];
    if (!values.count(Lower(name))) order[path].push_back(name);
    values[Lower(name)] = platform::RegistryValue{platform::kRegSz, text.size() + 1, text};
    return true;
}

void FakeRegistry::CloseKey(Key key) {
    calls.push_back("close");
    handles_.erase(key);
    --openHandles;
}

void FakeRegistry::Put(const std::string& path, const std::string& name, std::uint32_t type, const std::string& data) {
    keys[Lower(path)][Lower(name)] = platform::RegistryValue{type, data.size(), data};
}

const platform::RegistryValue* FakeRegistry::Get(const std::string& path, const std::string& name) const {
    const auto k = keys.find(Lower(path));
    if (k == keys.end()) return nullptr;
    const auto v = k->second.find(Lower(name));
    return v == k->second.end() ? nullptr : &v->second;
}

}  // namespace vtrl::fake
