#pragma once
// The number rules of the settings dialog: the run time's integer conversion,
// the corrections of the count and quality fields, the key filter, and the
// behaviour of a spin control bound to a field.
#include <cstdint>
#include <optional>
#include <string>

namespace vtrl {

// Leading blanks, an optional sign, then decimal digits, or hexadecimal digits
// after "$", "x", "X", "0x" or "0X"; the value must fit in 32 bits.
std::optional<std::int32_t> StrToInt(const std::string& text);

// What the count field's text must become, or nothing when it may stay.
std::optional<std::string> CorrectCountText(const std::string& text);
// The same for the quality field.
std::optional<std::string> CorrectRateText(const std::string& text);

// Backspace and the ten ASCII digits pass; every other typed character is dropped.
bool NumberFieldKeyPasses(char key);

// The radio group's rule for a requested index.
int RadioGroupIndex(int requested, int count);

// A spin control bound to a field: it clamps what it is given, reads the
// field as a plain decimal number within its range, and steps from the field.
class SpinModel {
public:
    SpinModel(std::int32_t min, std::int32_t max, std::int32_t position) : min_(min), max_(max), position_(position) {}
    std::int32_t Min() const { return min_; }
    std::int32_t Max() const { return max_; }
    // Sets the position, clamped to the range; returns the field's new text.
    std::string SetPosition(std::int64_t value);
    // The position as the field now gives it, or the earlier one.
    std::int32_t ReadPosition(const std::string& fieldText);
    // One step of the arrows, from the field's number when valid; no wrap-around.
    std::string Step(int delta, const std::string& fieldText);

private:
    std::int32_t min_, max_, position_;
};

}  // namespace vtrl
