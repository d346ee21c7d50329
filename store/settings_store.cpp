#include "store/settings_store.h"

#include "store/reg_ini_file.h"

namespace vtrl {

void LoadSettings(CaptureSettings& settings, platform::Registry& registry) {
    // Defaults first: a read error ends the load, and what it leaves unread
    // must not reach the next save as a zero.
    ApplyDefaults(settings);
    TRegIniFile file(registry, kSettingsKeyPath);
    settings.Folder = file.ReadString(kSettingsSection, "Folder", "");
    settings.Name = file.ReadString(kSettingsSection, "Name", "");
    settings.Num = static_cast<std::int16_t>(file.ReadInteger(kSettingsSection, "Num", defaults::Num));
    settings.Mode = file.ReadInteger(kSettingsSection, "Mode", defaults::Mode);
    settings.Client = file.ReadBool(kSettingsSection, "Client", defaults::Client);
    settings.Print = file.ReadBool(kSettingsSection, "Print", defaults::Print);
    settings.Jpeg = file.ReadBool(kSettingsSection, "Jpeg", defaults::Jpeg);
    settings.Rate = static_cast<std::int16_t>(file.ReadInteger(kSettingsSection, "Rate", defaults::Rate));
    settings.HotKey = file.ReadInteger(kSettingsSection, "HotKey", defaults::HotKey);
    if (settings.HotKey < 0 || settings.HotKey > 2) settings.HotKey = 0;
}

void SaveSettings(const CaptureSettings& settings, platform::Registry& registry) {
    TRegIniFile file(registry, kSettingsKeyPath);
    file.WriteString(kSettingsSection, "Folder", settings.Folder);
    file.WriteString(kSettingsSection, "Name", settings.Name);
    file.WriteInteger(kSettingsSection, "Num", settings.Num);
    file.WriteInteger(kSettingsSection, "Mode", settings.Mode);
    file.WriteBool(kSettingsSection, "Client", settings.Client);
    file.WriteBool(kSettingsSection, "Print", settings.Print);
    file.WriteBool(kSettingsSection, "Jpeg", settings.Jpeg);
    file.WriteInteger(kSettingsSection, "Rate", settings.Rate);
    file.WriteInteger(kSettingsSection, "HotKey", settings.HotKey);
}

}  // namespace vtrl
