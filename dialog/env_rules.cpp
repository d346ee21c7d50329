/*
 * Turns the text of the dialog's number fields into numbers and decides what replaces a text that
 * will not do. Two readings stand side by side: StrToInt also takes blanks and hexadecimal and
 * serves the field corrections, while PlainDecimal takes bare digits with an optional minus and
 * serves SpinModel. So "$10" is 16 to the first and no number to the second.
 */
#include "dialog/env_rules.h"

#include "core/number_scan.h"
#include "core/settings_table.h"

namespace vtrl {
namespace {

// Keeps the low 16 bits as a signed number: 40000 becomes -25536 and 65541 becomes 5.
std::int16_t Low16(std::int32_t value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF)); }

// A whole decimal number as the spin control reads its field: digits with an optional minus.
std::optional<std::int64_t> PlainDecimal(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        i = 1;
    }
    // Refuses an empty text and a lone minus. Ten digits at most keep the sum far inside 64 bits.
    if (i == text.size() || text.size() - i > 10) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

}  // namespace

std::optional<std::int32_t> StrToInt(const std::string& text) {
    const NumberStart start = ScanNumberStart(text);
    if (start.digits == text.size()) return std::nullopt;
    if (start.hex) {
        std::uint64_t value = 0;
        for (std::size_t i = start.digits; i < text.size(); ++i) {
            const int d = HexDigitValue(text[i]);
            if (d < 0) return std::nullopt;
            value = value * 16 + static_cast<std::uint64_t>(d);
            // Tested after each digit, so the 64-bit value cannot wrap however long the text is.
            if (value > 0xFFFFFFFFull) return std::nullopt;
        }
        // Here a sign applies to the 32-bit pattern.
        const std::uint32_t pattern = static_cast<std::uint32_t>(value);
        // "$FFFFFFFF" gives -1, and so does "-$1"; negating unsigned avoids signed overflow.
        return static_cast<std::int32_t>(start.negative ? 0u - pattern : pattern);
    }
    return DecimalValue(text, start);
}

std::optional<std::string> CorrectCountText(const std::string& text) {
    const std::optional<std::int32_t> value = StrToInt(text);
    if (!value || Low16(*value) < setting::Num.min) return std::to_string(setting::Num.min);
    return std::nullopt;
}

// Unreadable text goes to the default, a number out of range to the bound it passed, judged by its
// low 16 bits.
std::optional<std::string> CorrectRateText(const std::string& text) {
    const std::optional<std::int32_t> value = StrToInt(text);
    if (!value) return std::to_string(setting::Rate.defaultValue);
    const std::int16_t rate = Low16(*value);
    if (rate < setting::Rate.min) return std::to_string(setting::Rate.min);
    if (rate > setting::Rate.max) return std::to_string(setting::Rate.max);
    return std::nullopt;
}

bool NumberFieldKeyPasses(char key) { return key == 8 || (key >= '0' && key <= '9'); }

// -1 means no button chosen and is kept. With two buttons, 5 gives 1 and -3 gives -1.
int RadioGroupIndex(int requested, int count) {
    if (requested < -1) return -1;
    if (requested >= count) return count - 1;
    return requested;
}

std::string SpinModel::SetPosition(std::int64_t value) {
    if (value < min_) value = min_;
    if (value > max_) value = max_;
    position_ = static_cast<std::int32_t>(value);
    return std::to_string(position_);
}

// Unlike SetPosition, this ignores a number out of range instead of clamping it: at 75 with a
// maximum of 100, "120" leaves 75.
std::int32_t SpinModel::ReadPosition(const std::string& fieldText) {
    const std::optional<std::int64_t> value = PlainDecimal(fieldText);
    if (value && *value >= min_ && *value <= max_) position_ = static_cast<std::int32_t>(*value);
    return position_;
}

std::string SpinModel::Step(int delta, const std::string& fieldText) {
    const std::int32_t from = ReadPosition(fieldText);
    // Added in 64 bits, so a large delta cannot overflow before SetPosition clamps the sum.
    return SetPosition(static_cast<std::int64_t>(from) + delta);
}

}  // namespace vtrl
