/*
 * Resets a settings record by walking the field table, hands out the process's one record, and
 * steps the file number.
 */
#include "core/capture_settings.h"

#include <type_traits>

namespace vtrl {

void ApplyDefaults(CaptureSettings& settings) {
    for (const SettingField& field : kSettingFields) {
        std::visit(
            [&](auto member) {
                // The member's type picks the branch: a text is emptied without looking at its
                // rule's default, a switch takes any nonzero default as true.
                auto& value = settings.*member;
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, std::string>)
                    value.clear();
                else if constexpr (std::is_same_v<Value, bool>)
                    value = field.rule->defaultValue != 0;
                else
                    value = static_cast<Value>(field.rule->defaultValue);
            },
            field.member);
    }
}

CaptureSettings& ProcessSettings() {
    static CaptureSettings settings;
    return settings;
}

void AdvanceFileNumber(std::int16_t& num, std::string& name) {
    // 32767 becomes 32768, which reads back as -32768 and takes the branch below.
    num = static_cast<std::int16_t>(static_cast<std::uint16_t>(num) + 1u);
    if (num < 0) {
        num = 0;
        name += '$';
    }
}

}  // namespace vtrl
