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

}  // namespace vtrl
