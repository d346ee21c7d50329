#pragma once
// The nine stored settings: name, kind, default and limits, in the order in
// which the store reads and writes them. The store, the dialog's corrections
// and spin ranges, and the tests take their values from here.
#include <cstdint>

namespace vtrl {

enum class SettingKind { Text, Number16, Number32, Switch };

struct SettingRule {
    const char* name;
    SettingKind kind;
    std::int32_t defaultValue;  // 0 / 1 for switches; texts default to empty
    std::int32_t min;           // the range the program's own writers keep
    std::int32_t max;
};

namespace setting {
inline constexpr SettingRule Folder{"Folder", SettingKind::Text, 0, 0, 0};
inline constexpr SettingRule Name{"Name", SettingKind::Text, 0, 0, 0};
inline constexpr SettingRule Num{"Num", SettingKind::Number16, 0, 0, 32767};
inline constexpr SettingRule Mode{"Mode", SettingKind::Number32, 1, 0, 1};  // 0 desktop, anything else active window
inline constexpr SettingRule Client{"Client", SettingKind::Switch, 0, 0, 1};
inline constexpr SettingRule Print{"Print", SettingKind::Switch, 0, 0, 1};
inline constexpr SettingRule Jpeg{"Jpeg", SettingKind::Switch, 0, 0, 1};
inline constexpr SettingRule Rate{"Rate", SettingKind::Number16, 75, 1, 100};  // JPEG quality
inline constexpr SettingRule HotKey{"HotKey", SettingKind::Number32, 0, 0, 2};  // index into HotKeyTable
}  // namespace setting

inline constexpr const SettingRule* kSettingsTable[] = {&setting::Folder, &setting::Name,  &setting::Num,
                                                        &setting::Mode,   &setting::Client, &setting::Print,
                                                        &setting::Jpeg,   &setting::Rate,  &setting::HotKey};

// The keys the HotKey setting chooses between, without modifiers.
enum class HotKey { PrintScreen, F12, Home };
inline constexpr HotKey HotKeyTable[3] = {HotKey::PrintScreen, HotKey::F12, HotKey::Home};

// The key of a stored index; anything outside the table selects Print Screen.
constexpr HotKey HotKeyOf(std::int32_t index) {
    return HotKeyTable[index >= setting::HotKey.min && index <= setting::HotKey.max ? index : 0];
}

}  // namespace vtrl
