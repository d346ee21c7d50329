#include "store/reg_ini_file.h"

#include "core/error.h"
#include "core/messages.h"
#include "store/number_text.h"

namespace vtrl {
namespace {

// Closes a section key on every path out of a read or write.
class SectionKey {
public:
    explicit SectionKey(platform::Registry& registry) : registry_(registry) {}
    ~SectionKey() {
        if (open) registry_.CloseKey(key);
    }
    SectionKey(const SectionKey&) = delete;
    SectionKey& operator=(const SectionKey&) = delete;
    platform::Registry::Key key = 0;
    bool open = false;

private:
    platform::Registry& registry_;
};

}  // namespace

TRegIniFile::TRegIniFile(platform::Registry& registry, const std::string& keyPath) : registry_(registry) {
    open_ = registry_.CreateKey(0, keyPath, key_);
}

TRegIniFile::~TRegIniFile() {
    if (open_) registry_.CloseKey(key_);
}

std::string TRegIniFile::ReadString(const std::string& section, const std::string& name, const std::string& defaultValue) {
    if (!open_) return defaultValue;
    SectionKey sectionKey(registry_);
    sectionKey.open = registry_.OpenKey(key_, section, sectionKey.key);
    if (!sectionKey.open) return defaultValue;
    platform::RegistryValue value;
    if (!registry_.QueryValue(sectionKey.key, name, value)) return defaultValue;
    if (value.dataSize == 0) return std::string();
    if (value.type != platform::kRegSz && value.type != platform::kRegExpandSz)
        throw Error(messages::InvalidRegistryType(name));
    return value.text;  // an expandable text is taken literally
}

std::int32_t TRegIniFile::ReadInteger(const std::string& section, const std::string& name, std::int32_t defaultValue) {
    const std::optional<std::int32_t> number = ParseNumberText(ReadString(section, name, ""));
    return number ? *number : defaultValue;
}

bool TRegIniFile::ReadBool(const std::string& section, const std::string& name, bool defaultValue) {
    return ReadInteger(section, name, defaultValue ? 1 : 0) != 0;
}

void TRegIniFile::WriteString(const std::string& section, const std::string& name, const std::string& value) {
    {
        SectionKey created(registry_);
        created.open = open_ && registry_.CreateKey(key_, section, created.key);
        if (!created.open) throw Error(messages::CannotCreateRegistryKey(section));
    }
    SectionKey sectionKey(registry_);
    sectionKey.open = registry_.OpenKey(key_, section, sectionKey.key);
    if (!sectionKey.open) return;
    if (!registry_.SetString(sectionKey.key, name, value)) throw Error(messages::CannotSetRegistryValue(name));
}

void TRegIniFile::WriteInteger(const std::string& section, const std::string& name, std::int32_t value) {
    WriteString(section, name, std::to_string(value));
}

void TRegIniFile::WriteBool(const std::string& section, const std::string& name, bool value) {
    WriteString(section, name, value ? "1" : "0");
}

}  // namespace vtrl
