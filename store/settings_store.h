#pragma once
// Loading the capture settings from the registry at start and saving them at close.
#include "core/capture_settings.h"
#include "platform/registry.h"

namespace vtrl {

inline constexpr char kSettingsKeyPath[] = "software\\morvane\\vtrl";
inline constexpr char kSettingsSection[] = "Env";

// Values that are not stored, not numbers, or not readable keep their
// defaults. A value of the wrong type raises its error after every other value
// has been read. Leaves HotKey within 0..2.
void LoadSettings(CaptureSettings& settings, platform::Registry& registry);
void SaveSettings(const CaptureSettings& settings, platform::Registry& registry);

// The settings store as the main window uses it: loaded once at creation,
// saved at every close query.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual void Load(CaptureSettings& settings) = 0;
    virtual void Save(const CaptureSettings& settings) = 0;
};

class RegistrySettingsStore : public SettingsStore {
public:
    explicit RegistrySettingsStore(platform::Registry& registry) : registry_(registry) {}
    void Load(CaptureSettings& settings) override { LoadSettings(settings, registry_); }
    void Save(const CaptureSettings& settings) override { SaveSettings(settings, registry_); }

private:
    platform::Registry& registry_;
};

}  // namespace vtrl
