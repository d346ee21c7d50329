// The settings dialog's field rules: the count and quality corrections, the
// key filter, and the spin controls bound to the fields.
//
// Input: lines.
//   1: a field text, given to both corrections
//   2: keys typed into the count field and into the quality field
//   3: the spin control: "n" the count's (0..32767 at 0), "r" the quality's
//      (1..100 at 75), or "MIN MAX POSITION" in decimal (put in order and range)
//   4 and on: what happens to the spin control, one a line:
//      "s<number>" sets the position, "r<text>" reads the field,
//      "u<text>" and "d<text>" step up and down from the field,
//      "j<delta> <text>" steps by any delta
// Every line also goes through both corrections.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dialog/env_rules.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using Correction = std::optional<std::string> (*)(const std::string&);

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A whole decimal number of 64 bits, or nothing.
std::optional<std::int64_t> Number(const std::string& text) {
    if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return value;
}

std::int16_t Low16(std::int32_t value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF)); }

// A text that may stay is a number whose low sixteen bits the field allows; a
// corrected text is made of digits, as if typed, and needs no further correction.
void CheckCorrection(Correction correct, int low, int high, const std::string& text) {
    const std::optional<std::string> corrected = correct(text);
    if (!corrected) {
        const std::optional<std::int32_t> value = vtrl::StrToInt(text);
        FUZZ_CHECK(value.has_value());
        FUZZ_CHECK(Low16(*value) >= low && Low16(*value) <= high);
        return;
    }
    FUZZ_CHECK(!corrected->empty());
    FUZZ_CHECK(std::all_of(corrected->begin(), corrected->end(), IsDigit));
    FUZZ_CHECK(!correct(*corrected));
    CheckCorrection(correct, low, high, *corrected);  // and it is a number the field allows
}

// A person typing into a field: the filter drops keys, backspace removes the
// last character, and every change is corrected at once.
void CheckTyping(Correction correct, std::string field, const std::string& keys) {
    for (char key : keys) {
        if (!vtrl::NumberFieldKeyPasses(key)) continue;
        if (key == 8) {
            if (!field.empty()) field.pop_back();
        } else {
            field += key;
        }
        if (const std::optional<std::string> corrected = correct(field)) field = *corrected;
        FUZZ_CHECK(!field.empty());
        FUZZ_CHECK(std::all_of(field.begin(), field.end(), IsDigit));
        FUZZ_CHECK(!correct(field));
    }
}

// The control's position is followed here as well, from what each call gives.
class SpinCheck {
public:
    SpinCheck(std::int32_t min, std::int32_t max, std::int32_t position) : spin_(min, max, position), min_(min), max_(max), position_(position) {}

    void Apply(const std::string& op) {
        if (op.empty()) return;
        const std::string rest = op.substr(1);
        switch (op[0]) {
            case 's': {
                const std::optional<std::int64_t> value = Number(rest);
                if (!value) return;
                FUZZ_CHECK(Shown(spin_.SetPosition(*value)) == std::clamp<std::int64_t>(*value, min_, max_));
                break;
            }
            case 'r': Read(rest); break;
            case 'u': Step(1, rest); break;
            case 'd': Step(-1, rest); break;
            case 'j': {
                const std::size_t blank = rest.find(' ');
                const std::optional<std::int64_t> delta = Number(rest.substr(0, blank));
                if (!delta || *delta < INT32_MIN || *delta > INT32_MAX) return;
                Step(static_cast<int>(*delta), blank == std::string::npos ? "" : rest.substr(blank + 1));
                break;
            }
            default: break;
        }
    }

private:
    // A text the control gives its field: the decimal text of a position
    // within the range, which reads back as that position.
    std::int64_t Shown(const std::string& text) {
        const std::optional<std::int64_t> value = Number(text);
        FUZZ_CHECK(value.has_value());
        FUZZ_CHECK(std::to_string(*value) == text);
        FUZZ_CHECK(*value >= min_ && *value <= max_);
        FUZZ_CHECK(spin_.ReadPosition(text) == *value);
        position_ = *value;
        return *value;
    }

    // Reading the field gives a position within the range: the field's own
    // number when it is written plainly and lies in the range, else the
    // earlier position or, for other ways of writing a number, that number.
    std::int64_t Read(const std::string& field) {
        const std::int32_t got = spin_.ReadPosition(field);
        FUZZ_CHECK(got >= min_ && got <= max_);
        const std::optional<std::int64_t> value = Number(field);
        if (value && std::to_string(*value) == field && *value >= min_ && *value <= max_)
            FUZZ_CHECK(got == *value);
        else
            FUZZ_CHECK(got == position_ || (value && got == *value));
        position_ = got;
        return got;
    }

    void Step(int delta, const std::string& field) {
        const std::int64_t from = Read(field);
        const std::string shown = spin_.Step(delta, field);  // reads the field again, then steps without wrapping
        FUZZ_CHECK(Shown(shown) == std::clamp<std::int64_t>(from + delta, min_, max_));
    }

    vtrl::SpinModel spin_;
    std::int64_t min_, max_, position_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (char c : bytes) FUZZ_CHECK(vtrl::NumberFieldKeyPasses(c) == (c == 8 || IsDigit(c)));

    const std::vector<std::string> lines = Lines(bytes);
    for (const std::string& line : lines) {
        CheckCorrection(vtrl::CorrectCountText, 0, INT16_MAX, line);
        CheckCorrection(vtrl::CorrectRateText, 1, 100, line);
    }
    const std::string keys = lines.size() > 1 ? lines[1] : std::string();
    CheckTyping(vtrl::CorrectCountText, "0", keys);
    CheckTyping(vtrl::CorrectRateText, "75", keys);

    std::int32_t min = 0, max = 32767, position = 0;
    const std::string spin = lines.size() > 2 ? lines[2] : std::string();
    if (spin == "r") {
        min = 1;
        max = 100;
        position = 75;
    } else if (spin != "n" && !spin.empty()) {
        // Three numbers; what does not fit 32 bits is cut to its low bits.
        std::int64_t values[3] = {0, 0, 0};
        std::size_t at = 0;
        for (std::int64_t& v : values) {
            const std::size_t blank = spin.find(' ', at);
            v = Number(spin.substr(at, blank == std::string::npos ? std::string::npos : blank - at)).value_or(0);
            at = blank == std::string::npos ? spin.size() : blank + 1;
        }
        min = static_cast<std::int32_t>(values[0]);
        max = static_cast<std::int32_t>(values[1]);
        if (min > max) std::swap(min, max);
        position = std::clamp(static_cast<std::int32_t>(values[2]), min, max);
    }
    SpinCheck check(min, max, position);
    for (std::size_t i = 3; i < lines.size(); ++i) check.Apply(lines[i]);
    return 0;
}
