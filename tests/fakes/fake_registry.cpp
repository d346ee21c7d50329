/*
 * Holds registry keys in a map from lower-case full path to values under lower-case names, so
 * lookups ignore case. Key objects carry just a path and a reference to the registry, which must
 * outlive them, and log their calls with names as the caller wrote them. Put and Get work on the
 * same map without logging.
 */
#include "tests/fakes/fake_registry.h"

#include <algorithm>
#include <cctype>

namespace vtrl::fake {
namespace {

class FakeKey : public platform::RegistryKey {
public:
    // The root ("" path) is neither counted nor closed.
    FakeKey(FakeRegistry& registry, std::string path) : registry_(registry), path_(std::move(path)) {
        if (!path_.empty()) ++registry_.openHandles;
    }
    ~FakeKey() override {
        if (path_.empty()) return;
        registry_.calls.push_back("close");
        --registry_.openHandles;
    }

    std::unique_ptr<platform::RegistryKey> CreateSubKey(const std::string& path) override {
        // On key "software", the path "App\Main" becomes "software\app\main". The loop below then
        // adds whichever of "software", "software\app" and "software\app\main" are missing;
        // existing ones keep their values.
        const std::string full = PathOf(path);
        registry_.calls.push_back("create " + path);
        // Entries must be full lower-case paths. A refusal comes before any level is made.
        if (registry_.failCreate.count(full)) return nullptr;
        // Every missing level comes into being.
        for (std::size_t i = 0; i <= full.size(); ++i)
            if (i == full.size() || full[i] == '\\') registry_.keys[full.substr(0, i)];
        return std::make_unique<FakeKey>(registry_, full);
    }

    std::unique_ptr<platform::RegistryKey> OpenSubKey(const std::string& path) override {
        const std::string full = PathOf(path);
        registry_.calls.push_back("open " + path);
        if (!registry_.keys.count(full)) return nullptr;
        return std::make_unique<FakeKey>(registry_, full);
    }

    std::optional<platform::RegistryValue> Query(const std::string& name) override {
        registry_.calls.push_back("query " + name);
        // Throws std::out_of_range if the key's path has no entry in the map.
        const auto& values = registry_.keys.at(path_);
        const auto it = values.find(FakeRegistry::Lower(name));
        if (it == values.end()) return std::nullopt;
        platform::RegistryValue value = it->second;
        // Text ends at its first zero byte while the data size stays: "ab", a zero and "cd" give
        // "ab" with size 5. Other types return no text.
        if (value.type == platform::RegistryType::Text || value.type == platform::RegistryType::ExpandableText)
            value.text = value.text.substr(0, value.text.find('\0'));
        else
            value.text.clear();
        return value;
    }

    bool SetText(const std::string& name, const std::string& text) override {
        registry_.calls.push_back("set " + name + "=" + text);
        // Compares the name with its case, unlike the lookups, and leaves the old value in place.
        if (registry_.failSet.count(name)) return false;
        auto& values = registry_.keys[path_];
        // Must precede the assignment, which would make every name look already written.
        if (!values.count(FakeRegistry::Lower(name))) registry_.order[path_].push_back(name);
        // The size counts the terminating zero, so "abc" has size 4; Put adds none.
        values[FakeRegistry::Lower(name)] = platform::RegistryValue{platform::RegistryType::Text, text.size() + 1, text};
        return true;
    }

private:
    std::string PathOf(const std::string& path) const {
        return path_.empty() ? FakeRegistry::Lower(path) : path_ + "\\" + FakeRegistry::Lower(path);
    }

    FakeRegistry& registry_;
    std::string path_;
};

}  // namespace

std::string FakeRegistry::Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::unique_ptr<platform::RegistryKey> FakeRegistry::UserRoot() { return std::make_unique<FakeKey>(*this, ""); }

void FakeRegistry::Put(const std::string& path, const std::string& name, platform::RegistryType type, const std::string& data) {
    // Creates this path alone, not its parents, and leaves order untouched.
    keys[Lower(path)][Lower(name)] = platform::RegistryValue{type, data.size(), data};
}

const platform::RegistryValue* FakeRegistry::Get(const std::string& path, const std::string& name) const {
    const auto k = keys.find(Lower(path));
    if (k == keys.end()) return nullptr;
    const auto v = k->second.find(Lower(name));
    // Points into the map, so a later SetText on the same value shows through it.
    return v == k->second.end() ? nullptr : &v->second;
}

}  // namespace vtrl::fake
