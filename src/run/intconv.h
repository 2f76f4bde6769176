// Integer conversion of command-line and profile numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm {

// Leading blanks, one optional sign, then decimal digits or hexadecimal digits
// after "$", "x", "X", "0x" or "0X", and nothing after the last digit.
// Decimal must fit 32-bit signed; up to eight hex digits are a 32-bit pattern.
std::optional<int32_t> ParseInt(const std::string& text);

// ParseInt, or a FatalError whose message reads
//   <where>: <what> "<text>" is not a number
// e.g. `Press3.prf:12: channel offset "4x" is not a number`.
int32_t ConvertInt(const std::string& text, const std::string& where,
                   const std::string& what);

}  // namespace qm
