/*
 * Maps sections and names onto registry subkeys and text values, holding one program key for the
 * object's life and opening a section key per call. Numbers and booleans pass through the string
 * calls, which do the type check and raise the errors. A registry that holds writes back needs an
 * update call after the last of them.
 */
#include "store/reg_ini_file.h"

#include "core/error.h"
#include "core/messages.h"
#include "store/number_text.h"

namespace vtrl {

TRegIniFile::TRegIniFile(platform::Registry& registry, const std::string& keyPath) : registry_(registry) {
    if (const std::unique_ptr<platform::RegistryKey> root = registry.UserRoot()) key_ = root->CreateSubKey(keyPath);
}

TRegIniFile::~TRegIniFile() = default;

std::string TRegIniFile::ReadString(const std::string& section, const std::string& name, const std::string& defaultValue) {
    if (!key_) return defaultValue;
    // The section is opened for this one value and closed on every way out.
    const std::unique_ptr<platform::RegistryKey> sectionKey = key_->OpenSubKey(section);
    if (!sectionKey) return defaultValue;
    const std::optional<platform::RegistryValue> value = sectionKey->Query(name);
    if (!value) return defaultValue;
    // Tested before the type, so a value without data reads as empty text whatever its type, and
    // not as the default.
    if (value->dataSize == 0) return std::string();
    if (value->type != platform::RegistryType::Text && value->type != platform::RegistryType::ExpandableText)
        throw Error(messages::InvalidRegistryType(name));
    return value->text;  // an expandable text is taken literally
}

// A value of the wrong type still raises the error from ReadString; the default covers only text
// that yields no number.
std::int32_t TRegIniFile::ReadInteger(const std::string& section, const std::string& name, std::int32_t defaultValue) {
    const std::optional<std::int32_t> number = ParseNumberText(ReadString(section, name, ""));
    return number ? *number : defaultValue;
}

bool TRegIniFile::ReadBool(const std::string& section, const std::string& name, bool defaultValue) {
    // Every number but zero counts as true: a stored "2" reads as true, though WriteBool stores
    // only "1" or "0".
    return ReadInteger(section, name, defaultValue ? 1 : 0) != 0;
}

// A program key the constructor could not get shows here first, as an error naming the section.
void TRegIniFile::WriteString(const std::string& section, const std::string& name, const std::string& value) {
    // Created (and closed again) first, so the section exists; then opened for the value.
    if (!key_ || !key_->CreateSubKey(section)) throw Error(messages::CannotCreateRegistryKey(section));
    const std::unique_ptr<platform::RegistryKey> sectionKey = key_->OpenSubKey(section);
    if (!sectionKey) return;
    if (!sectionKey->SetText(name, value)) throw Error(messages::CannotSetRegistryValue(name));
}

void TRegIniFile::WriteInteger(const std::string& section, const std::string& name, std::int32_t value) {
    WriteString(section, name, std::to_string(value));
}

void TRegIniFile::WriteBool(const std::string& section, const std::string& name, bool value) {
    WriteString(section, name, value ? "1" : "0");
}

// With the file-backed registry this rewrites the whole branch, so one call after a group of
// writes stores them together.
void TRegIniFile::UpdateFile() { registry_.Flush(); }

void TRegIniFile::UpdateFileUnsynced() { registry_.FlushUnsynced(); }

}  // namespace vtrl
