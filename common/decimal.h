#pragma once
// The one reader of decimal numbers in text the program is given (command line, exchange
// files, list cells): leading blanks (space, \t, \n, \v, \f, \r), an optional sign, then
// digits up to the first other character. A text without leading digits reads as 0.

#include <cstdint>
#include <string_view>

namespace txfile {

struct DecimalNumber {
  bool negative = false;
  uint64_t magnitude = 0;  // UINT64_MAX once the digits no longer fit
  bool overflow = false;   // the digits do not fit 64 bits
  bool hasDigits = false;  // at least one digit followed the blanks and the sign
};

// '0' to '9'.
constexpr bool isDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// The number at the start of `text`, with its sign and whether it overflowed.
DecimalNumber readDecimal(std::string_view text);

// The same as a signed value, held at INT64_MIN / INT64_MAX when it does not fit: a number
// too large for its field never wraps round into a small one.
int64_t decimalValue(std::string_view text);

}  // namespace txfile
