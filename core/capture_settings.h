#pragma once
// The one process-wide record that decides what a capture takes and where the
// result goes. Every reader and writer runs on the user-interface thread.
#include <cstdint>
#include <string>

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

// What the store gives a value that is not stored.
namespace defaults {
inline constexpr std::int16_t Num = 0;
inline constexpr std::int32_t Mode = 1;
inline constexpr bool Client = false;
inline constexpr bool Print = false;
inline constexpr bool Jpeg = false;
inline constexpr std::int16_t Rate = 75;
inline constexpr std::int32_t HotKey = 0;
}  // namespace defaults

// Resets every value to what a first start without stored values gives.
void ApplyDefaults(CaptureSettings& settings);

// The single instance of the process.
CaptureSettings& ProcessSettings();

}  // namespace vtrl
