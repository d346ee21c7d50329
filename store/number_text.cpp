/*
 * Turns a stored text into a 32-bit number or nothing, leaving the blanks, sign and prefix to
 * ScanNumberStart.
 */
#include "store/number_text.h"

#include "core/number_scan.h"

namespace vtrl {

std::optional<std::int32_t> ParseNumberText(const std::string& text) {
    const NumberStart start = ScanNumberStart(text);
    if (start.digits == text.size()) return std::nullopt;  // no digit at all

    if (start.hex) {
        std::uint32_t value = 0;
        int significant = 0;
        for (std::size_t i = start.digits; i < text.size(); ++i) {
            const int d = HexDigitValue(text[i]);
            if (d < 0) return std::nullopt;
            // Leading zeros are free: "$000000001" passes with one significant digit, while a
            // ninth significant one would push bits out of value.
            if (significant > 0 || d != 0) ++significant;
            if (significant > 8) return std::nullopt;
            value = value << 4 | static_cast<std::uint32_t>(d);
        }
        return static_cast<std::int32_t>(value);  // the bit pattern, whatever the sign said
    }

    return DecimalValue(text, start);
}

}  // namespace vtrl
