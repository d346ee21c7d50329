#pragma once
// Loading the capture settings from the registry at start and saving them:
// all of them at close and at the dialog's OK, the file number alone after
// every written capture.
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
// Num alone, and Name before it when withName (the number's wrap grew it):
// what a written capture changed, so that a run ending without its close
// never numbers over a file.
void SaveFileNumber(const CaptureSettings& settings, bool withName, platform::Registry& registry);

// The settings store as the main window uses it: loaded once at creation,
// saved at every close query and at the dialog's OK; the file number saved
// as soon as a capture's file is written.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual void Load(CaptureSettings& settings) = 0;
    virtual void Save(const CaptureSettings& settings) = 0;
    virtual void SaveFileNumber(const CaptureSettings& settings, bool withName) = 0;
};

class RegistrySettingsStore : public SettingsStore {
public:
    explicit RegistrySettingsStore(platform::Registry& registry) : registry_(registry) {}
    void Load(CaptureSettings& settings) override { LoadSettings(settings, registry_); }
    void Save(const CaptureSettings& settings) override { SaveSettings(settings, registry_); }
    void SaveFileNumber(const CaptureSettings& settings, bool withName) override {
        vtrl::SaveFileNumber(settings, withName, registry_);
    }

private:
    platform::Registry& registry_;
};

}  // namespace vtrl
