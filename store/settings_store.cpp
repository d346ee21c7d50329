#include "store/settings_store.h"

#include <exception>
#include <optional>
#include <type_traits>

#include "core/error.h"
#include "store/reg_ini_file.h"

namespace vtrl {

namespace {

// Reads one value of the table, by the type of the setting it stands for.
void Read(TRegIniFile& file, const SettingField& field, CaptureSettings& s) {
    const SettingRule& rule = *field.rule;
    std::visit(
        [&](auto member) {
            auto& value = s.*member;
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::string>)
                value = file.ReadString(kSettingsSection, rule.name, "");
            else if constexpr (std::is_same_v<Value, bool>)
                value = file.ReadBool(kSettingsSection, rule.name, rule.defaultValue != 0);
            else  // the 16-bit settings keep the low 16 bits of what is stored
                value = static_cast<Value>(file.ReadInteger(kSettingsSection, rule.name, rule.defaultValue));
        },
        field.member);
}

void Write(TRegIniFile& file, const SettingField& field, const CaptureSettings& s) {
    const char* name = field.rule->name;
    std::visit(
        [&](auto member) {
            const auto& value = s.*member;
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::string>)
                file.WriteString(kSettingsSection, name, value);
            else if constexpr (std::is_same_v<Value, bool>)
                file.WriteBool(kSettingsSection, name, value);
            else  // widened with the sign: a Num of -1 is stored as "-1"
                file.WriteInteger(kSettingsSection, name, value);
        },
        field.member);
}

}  // namespace

void LoadSettings(CaptureSettings& settings, platform::Registry& registry, LoadReport* report) {
    // Defaults first: a value that cannot be read keeps its default.
    ApplyDefaults(settings);
    LoadReport found;
    TRegIniFile file(registry, kSettingsKeyPath);
    if (const std::optional<std::string> unread = registry.Unread()) {
        found.numberKnown = false;
        found.notice = *unread;
    }
    // A value of the wrong type is reported, but it must not cost the user the
    // values stored after it, which the next save would otherwise overwrite:
    // each value is read on its own, and the first error is raised at the end.
    std::exception_ptr firstError;
    for (const SettingField& field : kSettingFields) {
        try {
            Read(file, field, settings);
        } catch (const Error&) {
            if (field.rule == &setting::Num) found.numberKnown = false;
            if (!firstError) firstError = std::current_exception();
        }
    }
    if (settings.HotKey < setting::HotKey.min || settings.HotKey > setting::HotKey.max) settings.HotKey = 0;
    if (report) *report = found;
    if (firstError) std::rethrow_exception(firstError);
}

void SaveSettings(const CaptureSettings& settings, platform::Registry& registry) {
    TRegIniFile file(registry, kSettingsKeyPath);
    for (const SettingField& field : kSettingFields) Write(file, field, settings);
    // All nine or none reach a store that keeps its values in one file.
    file.UpdateFile();
}

void SaveFileNumber(std::int16_t num, const std::string& name, bool withName, platform::Registry& registry) {
    TRegIniFile file(registry, kSettingsKeyPath);
    // Name first: a Name stored without its Num numbers on past the files,
    // a Num without its grown Name would number over them.
    if (withName) file.WriteString(kSettingsSection, setting::Name.name, name);
    file.WriteInteger(kSettingsSection, setting::Num.name, num);
    // On the way from the key to the file: no wait for the disk here.
    file.UpdateFileUnsynced();
}

void SettleFileNumber(platform::Registry& registry) { registry.Sync(); }

void RegistrySettingsStore::Save(const CaptureSettings& settings) {
    covered_.reset();
    SaveSettings(settings, registry_);
}

bool RegistrySettingsStore::Covers(std::int16_t num, const std::string& name) const {
    return covered_ && covered_->num == num && covered_->name == name;
}

void RegistrySettingsStore::Reserve(std::int16_t nextNum, const std::string& nextName, bool nameGrown) {
    covered_.reset();
    SaveFileNumber(nextNum, nextName, nameGrown, registry_);
}

void RegistrySettingsStore::Settle(std::int16_t nextNum, const std::string& nextName) {
    covered_.reset();
    FileNumber ahead{nextNum, nextName};
    AdvanceFileNumber(ahead.num, ahead.name);
    // With the name always: either of the two steps may have grown it.
    SaveFileNumber(ahead.num, ahead.name, true, registry_);
    SettleFileNumber(registry_);
    covered_ = FileNumber{nextNum, nextName};
}

std::string RegistrySettingsStore::Load(CaptureSettings& settings) {
    LoadReport report;
    try {
        LoadSettings(settings, registry_, &report);
    } catch (...) {
        numberKnown_ = report.numberKnown;
        throw;
    }
    numberKnown_ = report.numberKnown;
    return report.notice;
}

}  // namespace vtrl
