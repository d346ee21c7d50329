/*
 * Reads number texts in two steps: ScanNumberStart takes the blanks, sign and hexadecimal prefix
 * and reports where the digits begin, and DecimalValue goes on from that index. HexDigitValue
 * decodes one digit at a time.
 */
#include "core/number_scan.h"

namespace vtrl {

NumberStart ScanNumberStart(const std::string& text) {
    NumberStart start;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        start.negative = text[i] == '-';
        ++i;
    }
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        start.hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        start.hex = true;
        i += 2;
    }
    start.digits = i;
    return start;
}

std::optional<std::int32_t> DecimalValue(const std::string& text, const NumberStart& start) {
    // Without digits the loop does not run and the result is 0, so a caller that must refuse "" or
    // "-" checks for that itself.
    std::int64_t value = 0;
    for (std::size_t i = start.digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // 2147483648 still passes here because "-2147483648" is valid; without the minus it is
        // refused below. Stopping early also keeps long texts from overflowing 64 bits.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (start.negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace vtrl
