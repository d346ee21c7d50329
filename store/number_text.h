#pragma once
// Which stored texts count as numbers, and their values.
#include <cstdint>
#include <optional>
#include <string>

namespace vtrl {

// Leading blanks (code 32 only), at most one sign, then decimal digits within
// the 32-bit range, or hexadecimal digits after "$", "x", "X", "0x" or "0X"
// (at most eight significant ones, sign ignored). Nothing may follow.
std::optional<std::int32_t> ParseNumberText(const std::string& text);

}  // namespace vtrl
