#include "store/settings_store.h"

#include <exception>

#include "core/error.h"
#include "store/reg_ini_file.h"

namespace vtrl {

namespace {

// Reads one value of the table by its kind into the setting it stands for.
void Read(TRegIniFile& file, const SettingRule& rule, CaptureSettings& s) {
    const std::int32_t number = rule.kind == SettingKind::Switch
                                    ? (file.ReadBool(kSettingsSection, rule.name, rule.defaultValue != 0) ? 1 : 0)
                                    : rule.kind == SettingKind::Text ? 0
                                                                     : file.ReadInteger(kSettingsSection, rule.name, rule.defaultValue);
    if (&rule == &setting::Folder) s.Folder = file.ReadString(kSettingsSection, rule.name, "");
    if (&rule == &setting::Name) s.Name = file.ReadString(kSettingsSection, rule.name, "");
    // The 16-bit settings keep the low 16 bits of what is stored.
    if (&rule == &setting::Num) s.Num = static_cast<std::int16_t>(number);
    if (&rule == &setting::Mode) s.Mode = number;
    if (&rule == &setting::Client) s.Client = number != 0;
    if (&rule == &setting::Print) s.Print = number != 0;
    if (&rule == &setting::Jpeg) s.Jpeg = number != 0;
    if (&rule == &setting::Rate) s.Rate = static_cast<std::int16_t>(number);
    if (&rule == &setting::HotKey) s.HotKey = number;
}

void Write(TRegIniFile& file, const SettingRule& rule, const CaptureSettings& s) {
    if (&rule == &setting::Folder) file.WriteString(kSettingsSection, rule.name, s.Folder);
    if (&rule == &setting::Name) file.WriteString(kSettingsSection, rule.name, s.Name);
    // Numbers are widened with their sign: a Num of -1 is stored as "-1".
    if (&rule == &setting::Num) file.WriteInteger(kSettingsSection, rule.name, s.Num);
    if (&rule == &setting::Mode) file.WriteInteger(kSettingsSection, rule.name, s.Mode);
    if (&rule == &setting::Client) file.WriteBool(kSettingsSection, rule.name, s.Client);
    if (&rule == &setting::Print) file.WriteBool(kSettingsSection, rule.name, s.Print);
    if (&rule == &setting::Jpeg) file.WriteBool(kSettingsSection, rule.name, s.Jpeg);
    if (&rule == &setting::Rate) file.WriteInteger(kSettingsSection, rule.name, s.Rate);
    if (&rule == &setting::HotKey) file.WriteInteger(kSettingsSection, rule.name, s.HotKey);
}

}  // namespace

void LoadSettings(CaptureSettings& settings, platform::Registry& registry) {
    // Defaults first: a value that cannot be read keeps its default.
    ApplyDefaults(settings);
    TRegIniFile file(registry, kSettingsKeyPath);
    // A value of the wrong type is reported, but it must not cost the user the
    // values stored after it, which the next save would otherwise overwrite:
    // each value is read on its own, and the first error is raised at the end.
    std::exception_ptr firstError;
    for (const SettingRule* rule : kSettingsTable) {
        try {
            Read(file, *rule, settings);
        } catch (const Error&) {
            if (!firstError) firstError = std::current_exception();
        }
    }
    if (settings.HotKey < setting::HotKey.min || settings.HotKey > setting::HotKey.max) settings.HotKey = 0;
    if (firstError) std::rethrow_exception(firstError);
}

void SaveSettings(const CaptureSettings& settings, platform::Registry& registry) {
    TRegIniFile file(registry, kSettingsKeyPath);
    for (const SettingRule* rule : kSettingsTable) Write(file, *rule, settings);
}

}  // namespace vtrl
