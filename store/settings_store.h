#pragma once
// Loading the capture settings from the registry at start and saving them:
// all of them at close and at the dialog's OK, the file number alone before
// every capture's file.
#include <cstdint>
#include <optional>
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

// After each file it keeps the number past the next one, so that the next
// capture writes nothing before its file; a run that ends without its close
// then starts one number further on, a gap. Every save of all settings
// stores the number in use and ends that cover.
class RegistrySettingsStore : public SettingsStore {
public:
    explicit RegistrySettingsStore(platform::Registry& registry) : registry_(registry) {}
    std::string Load(CaptureSettings& settings) override;
    void Save(const CaptureSettings& settings) override;
    bool Known() const override { return numberKnown_; }
    bool Covers(std::int16_t num, const std::string& name) const override;
    void Reserve(std::int16_t nextNum, const std::string& nextName, bool nameGrown) override;
    void Settle(std::int16_t nextNum, const std::string& nextName) override;

private:
    struct FileNumber {
        std::int16_t num;
        std::string name;
    };

    platform::Registry& registry_;
    bool numberKnown_ = true;
    std::optional<FileNumber> covered_;  // the next file's, whose successor is kept
};

}  // namespace vtrl
