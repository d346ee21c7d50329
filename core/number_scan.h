#pragma once
// The front part that the program's number texts share: leading blanks, one
// sign, and the hexadecimal prefixes "$", "x", "X", "0x" and "0X". What the
// digits may then be differs between the registry and the dialog fields.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vtrl {

struct NumberStart {
    bool negative = false;
    bool hex = false;
    std::size_t digits = 0;  // index of the first digit
};

NumberStart ScanNumberStart(const std::string& text);

// The decimal digits from start.digits to the end, with the sign, within 32 bits.
std::optional<std::int32_t> DecimalValue(const std::string& text, const NumberStart& start);

// 0..15 for a hexadecimal digit of either case, -1 otherwise.
int HexDigitValue(char c);

}  // namespace vtrl
