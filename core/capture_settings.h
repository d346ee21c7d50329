#pragma once
// The one process-wide record that decides what a capture takes and where the
// result goes. Every reader and writer runs on the user-interface thread.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <variant>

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

// Where each stored setting lives in the record, in table order. The member's
// type says how the store reads and writes it: a text, a switch, or a number
// that keeps 16 or 32 bits.
using SettingMember = std::variant<std::string CaptureSettings::*, bool CaptureSettings::*, std::int16_t CaptureSettings::*,
                                   std::int32_t CaptureSettings::*>;
struct SettingField {
    const SettingRule* rule;
    SettingMember member;
};
inline constexpr SettingField kSettingFields[] = {
    {&setting::Folder, &CaptureSettings::Folder}, {&setting::Name, &CaptureSettings::Name},
    {&setting::Num, &CaptureSettings::Num},       {&setting::Mode, &CaptureSettings::Mode},
    {&setting::Client, &CaptureSettings::Client}, {&setting::Print, &CaptureSettings::Print},
    {&setting::Jpeg, &CaptureSettings::Jpeg},     {&setting::Rate, &CaptureSettings::Rate},
    {&setting::HotKey, &CaptureSettings::HotKey},
};

namespace detail {
constexpr std::size_t MemberIndexOf(SettingKind kind) {
    switch (kind) {
    case SettingKind::Text: return 0;
    case SettingKind::Switch: return 1;
    case SettingKind::Number16: return 2;
    case SettingKind::Number32: return 3;
    }
    return 4;
}
constexpr bool FieldsFollowTheTable() {
    if (std::size(kSettingFields) != std::size(kSettingsTable)) return false;
    for (std::size_t i = 0; i < std::size(kSettingFields); ++i) {
        if (kSettingFields[i].rule != kSettingsTable[i]) return false;
        if (kSettingFields[i].member.index() != MemberIndexOf(kSettingsTable[i]->kind)) return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::FieldsFollowTheTable(), "every setting of the table, in its order, with a member of its kind");

// Resets every value to what a first start without stored values gives.
void ApplyDefaults(CaptureSettings& settings);

// The single instance of the process.
CaptureSettings& ProcessSettings();

// Num + 1 in 16-bit arithmetic; a negative result restarts at 0 and Name grows by "$".
void AdvanceFileNumber(std::int16_t& num, std::string& name);

}  // namespace vtrl
