#include "store/settings_store.h"

#include <exception>

#include "core/error.h"
#include "store/reg_ini_file.h"

namespace vtrl {

namespace {

// The stored values in the order in which both operations handle them.
using ReadStep = void (*)(TRegIniFile& file, CaptureSettings& settings);
constexpr ReadStep kReads[] = {
    [](TRegIniFile& f, CaptureSettings& s) { s.Folder = f.ReadString(kSettingsSection, "Folder", ""); },
    [](TRegIniFile& f, CaptureSettings& s) { s.Name = f.ReadString(kSettingsSection, "Name", ""); },
    [](TRegIniFile& f, CaptureSettings& s) { s.Num = static_cast<std::int16_t>(f.ReadInteger(kSettingsSection, "Num", defaults::Num)); },
    [](TRegIniFile& f, CaptureSettings& s) { s.Mode = f.ReadInteger(kSettingsSection, "Mode", defaults::Mode); },
    [](TRegIniFile& f, CaptureSettings& s) { s.Client = f.ReadBool(kSettingsSection, "Client", defaults::Client); },
    [](TRegIniFile& f, CaptureSettings& s) { s.Print = f.ReadBool(kSettingsSection, "Print", defaults::Print); },
    [](TRegIniFile& f, CaptureSettings& s) { s.Jpeg = f.ReadBool(kSettingsSection, "Jpeg", defaults::Jpeg); },
    [](TRegIniFile& f, CaptureSettings& s) { s.Rate = static_cast<std::int16_t>(f.ReadInteger(kSettingsSection, "Rate", defaults::Rate)); },
    [](TRegIniFile& f, CaptureSettings& s) { s.HotKey = f.ReadInteger(kSettingsSection, "HotKey", defaults::HotKey); },
};

}  // namespace

void LoadSettings(CaptureSettings& settings, platform::Registry& registry) {
    // Defaults first: a value that cannot be read keeps its default.
    ApplyDefaults(settings);
    TRegIniFile file(registry, kSettingsKeyPath);
    // A value of the wrong type is reported, but it must not cost the user the
    // values stored after it, which the next save would otherwise overwrite:
    // each value is read on its own, and the first error is raised at the end.
    std::exception_ptr firstError;
    for (const ReadStep read : kReads) {
        try {
            read(file, settings);
        } catch (const Error&) {
            if (!firstError) firstError = std::current_exception();
        }
    }
    if (settings.HotKey < 0 || settings.HotKey > 2) settings.HotKey = 0;
    if (firstError) std::rethrow_exception(firstError);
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
