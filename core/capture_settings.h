#pragma once
// The one process-wide record that decides what a capture takes and where the
// result goes. Every reader and writer runs on the user-interface thread.
#include <cstdint>
#include <string>

#include "core/settings_table.h"

namespace vtrl {

struct CaptureSettings {
    // Values before the store has loaded anything: zero, empty or clear.
    std::string Folder;
    std::string Name;
    std::int16_t Num = 0;
    std::int32_t Mode = 0;
    bool Client = false;
    bool Print = false;  // the check mark of the menu's print-mode entry
    bool Jpeg = false;
    std::int16_t Rate = 0;
    std::int32_t HotKey = 0;
    bool Suspended = false;  // the check mark of the menu's suspend entry; never stored
};

// What the store gives a value that is not stored (from the settings table).
namespace defaults {
inline constexpr std::int16_t Num = static_cast<std::int16_t>(setting::Num.defaultValue);
inline constexpr std::int32_t Mode = setting::Mode.defaultValue;
inline constexpr bool Client = setting::Client.defaultValue != 0;
inline constexpr bool Print = setting::Print.defaultValue != 0;
inline constexpr bool Jpeg = setting::Jpeg.defaultValue != 0;
inline constexpr std::int16_t Rate = static_cast<std::int16_t>(setting::Rate.defaultValue);
inline constexpr std::int32_t HotKey = setting::HotKey.defaultValue;
}  // namespace defaults

// Resets every value to what a first start without stored values gives.
void ApplyDefaults(CaptureSettings& settings);

// The single instance of the process.
CaptureSettings& ProcessSettings();

}  // namespace vtrl
