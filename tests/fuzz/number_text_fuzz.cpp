// The number texts of the store (ParseNumberText) and of the dialog (StrToInt).
// Input: the text itself, any bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "dialog/env_rules.h"
#include "store/number_text.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using vtrl::ParseNumberText;
using vtrl::StrToInt;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) { return IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10; }

// The texts' layout as both headers give it, read here without the scanner
// under test: blanks, one sign, a hexadecimal prefix, then the digits.
struct Layout {
    bool negative = false;
    bool hex = false;
    std::string digits;
};

Layout Split(const std::string& text) {
    Layout layout;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        layout.negative = text[i] == '-';
        ++i;
    }
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        layout.hex = true;
        ++i;
    } else if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
        layout.hex = true;
        i += 2;
    }
    layout.digits = text.substr(i);
    return layout;
}

// What the text stands for: a decimal value within 32 bits, or the bit pattern
// of at most eight significant hexadecimal digits (before any sign is applied).
struct Expected {
    bool valid = false;
    std::int64_t decimal = 0;
    std::uint32_t pattern = 0;
};

Expected Reference(const Layout& layout) {
    Expected e;
    if (layout.digits.empty()) return e;
    std::size_t first = 0;  // first significant digit
    while (first < layout.digits.size() && layout.digits[first] == '0') ++first;
    const std::size_t significant = layout.digits.size() - first;
    if (layout.hex) {
        for (char c : layout.digits)
            if (!IsHexDigit(c)) return e;
        if (significant > 8) return e;
        for (std::size_t i = first; i < layout.digits.size(); ++i) e.pattern = e.pattern << 4 | static_cast<std::uint32_t>(HexValue(layout.digits[i]));
        e.valid = true;
        return e;
    }
    for (char c : layout.digits)
        if (!IsDigit(c)) return e;
    if (significant > 10) return e;
    for (std::size_t i = first; i < layout.digits.size(); ++i) e.decimal = e.decimal * 10 + (layout.digits[i] - '0');
    if (layout.negative) e.decimal = -e.decimal;
    e.valid = e.decimal >= INT32_MIN && e.decimal <= INT32_MAX;
    return e;
}

std::string Hex8(std::uint32_t value, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i, value >>= 4) s[static_cast<std::size_t>(i)] = digits[value & 15];
    return s;
}

void CheckDecimalRoundTrip(std::int32_t value) {
    const std::string text = std::to_string(value);
    FUZZ_CHECK(ParseNumberText(text) == value);
    FUZZ_CHECK(StrToInt(text) == value);
    FUZZ_CHECK(ParseNumberText("   " + text) == value);  // leading blanks are allowed
    FUZZ_CHECK(StrToInt("   " + text) == value);
    if (value >= 0) {
        FUZZ_CHECK(ParseNumberText("+" + text) == value);
        FUZZ_CHECK(StrToInt("+00" + text) == value);
    }
}

void CheckHexRoundTrip(std::uint32_t pattern) {
    const std::int32_t asInt = static_cast<std::int32_t>(pattern);
    const std::int32_t negated = static_cast<std::int32_t>(0u - pattern);
    for (const char* prefix : {"$", "x", "X", "0x", "0X"}) {
        for (bool upper : {false, true}) {
            const std::string text = prefix + Hex8(pattern, upper);
            FUZZ_CHECK(ParseNumberText(text) == asInt);
            FUZZ_CHECK(StrToInt(text) == asInt);
            FUZZ_CHECK(ParseNumberText("-" + text) == asInt);  // the store ignores the sign
            FUZZ_CHECK(StrToInt("-" + text) == negated);       // the dialog negates the pattern
            FUZZ_CHECK(!ParseNumberText(std::string(prefix) + "1" + Hex8(pattern, upper)));  // nine significant digits
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> stored = ParseNumberText(text);
    const std::optional<std::int32_t> typed = StrToInt(text);

    // Both against the layout their headers describe.
    const Layout layout = Split(text);
    const Expected expected = Reference(layout);
    FUZZ_CHECK(stored.has_value() == expected.valid);
    FUZZ_CHECK(typed.has_value() == expected.valid);
    if (expected.valid) {
        if (layout.hex) {
            FUZZ_CHECK(*stored == static_cast<std::int32_t>(expected.pattern));
            FUZZ_CHECK(*typed == static_cast<std::int32_t>(layout.negative ? 0u - expected.pattern : expected.pattern));
        } else {
            FUZZ_CHECK(*stored == expected.decimal);
            FUZZ_CHECK(*typed == expected.decimal);
        }
    }

    // The two agree on every text but a negative hexadecimal one.
    FUZZ_CHECK(stored.has_value() == typed.has_value());
    if (stored && !(layout.hex && layout.negative)) FUZZ_CHECK(*stored == *typed);

    // Nothing may follow the digits: any character that is no digit of either kind spoils the text.
    for (char tail : {' ', '.', 'g', '\t', '\0', '-'}) {
        FUZZ_CHECK(!ParseNumberText(text + tail));
        FUZZ_CHECK(!StrToInt(text + tail));
    }
    if (size > 0 && !IsHexDigit(text.back())) {
        FUZZ_CHECK(!stored);
        FUZZ_CHECK(!typed);
    }

    // A value read back from its decimal text.
    if (stored) CheckDecimalRoundTrip(*stored);
    if (size >= 4) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, data, sizeof bits);
        CheckDecimalRoundTrip(static_cast<std::int32_t>(bits));
        CheckHexRoundTrip(bits);
    }
    return 0;
}
