#pragma once
// Loading the capture settings from the registry at start and saving them:
// all of them at close and at the dialog's OK, the file number alone before
// every capture's file.
#include <cstdint>
#include <string>

#include "core/capture_settings.h"
#include "core/file_output.h"
#include "platform/registry.h"

namespace vtrl {

inline constexpr char kSettingsKeyPath[] = "software\\morvane\\vtrl";
inline constexpr char kSettingsSection[] = "Env";

// What a load found of the store as a whole.
struct LoadReport {
    // The stored file number was read, or none is stored: the files the
    // user has end below it.
    bool numberKnown = true;
    // The store could not be read as a whole: why, and what the user can
    // do; told once the start has gone on.
    std::string notice;
};

// Values that are not stored, not numbers, or not readable keep their
// defaults. A value of the wrong type raises its error after every other value
// has been read. Leaves HotKey within 0..2.
void LoadSettings(CaptureSettings& settings, platform::Registry& registry, LoadReport* report = nullptr);
void SaveSettings(const CaptureSettings& settings, platform::Registry& registry);
// Num alone, and Name before it when withName (the number's wrap grew it):
// the number the next file takes, kept before a capture's file is created,
// so that a run ending at any moment never numbers over a file. It outlasts
// the program at once; SettleFileNumber makes it outlast a loss of power.
void SaveFileNumber(std::int16_t num, const std::string& name, bool withName, platform::Registry& registry);
void SettleFileNumber(platform::Registry& registry);

// The settings store as the main window uses it: loaded once at creation,
// saved at every close query and at the dialog's OK; the file number kept
// before each capture's file is created.
class SettingsStore : public FileNumbers {
public:
    // Raises a value's error as LoadSettings; returns the notice of a store
    // that could not be read as a whole, empty when there is none.
    virtual std::string Load(CaptureSettings& settings) = 0;
    virtual void Save(const CaptureSettings& settings) = 0;
};

class RegistrySettingsStore : public SettingsStore {
public:
    explicit RegistrySettingsStore(platform::Registry& registry) : registry_(registry) {}
    std::string Load(CaptureSettings& settings) override;
    void Save(const CaptureSettings& settings) override { SaveSettings(settings, registry_); }
    bool Known() const override { return numberKnown_; }
    void Reserve(std::int16_t nextNum, const std::string& nextName, bool nameGrown) override {
        SaveFileNumber(nextNum, nextName, nameGrown, registry_);
    }
    void Settle() override { SettleFileNumber(registry_); }

private:
    platform::Registry& registry_;
    bool numberKnown_ = true;
};

}  // namespace vtrl
