/*
 * Reads the leading decimal number of a text into a DecimalNumber, and decimalValue then clamps it
 * to int64_t. readDecimal keeps reading digits after an overflow, so hasDigits and the stopping
 * point stay right while magnitude is held at the maximum.
 */
#include "common/decimal.h"

#include <limits>

namespace txfile {
namespace {

bool isBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

DecimalNumber readDecimal(std::string_view text) {
  DecimalNumber out;
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) out.negative = text[i++] == '-';
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (; i < text.size() && isDecimalDigit(text[i]); ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    out.hasDigits = true;
    if (out.overflow) continue;
    // Checked before multiplying so nothing wraps: with magnitude 1844674407370955161, digit 5
    // still fits (giving UINT64_MAX exactly) but digit 6 overflows.
    if (out.magnitude > (kMax - digit) / 10) {
      out.overflow = true;
      out.magnitude = kMax;
      continue;
    }
    out.magnitude = out.magnitude * 10 + digit;
  }
  return out;
}

int64_t decimalValue(std::string_view text) {
  const DecimalNumber d = readDecimal(text);
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (!d.negative)
    return d.magnitude > kMaxPositive ? std::numeric_limits<int64_t>::max()
                                      : static_cast<int64_t>(d.magnitude);
  // A magnitude of exactly 2^63 ("-9223372036854775808") lands here and yields INT64_MIN, which is
  // its exact value.
  if (d.magnitude > kMaxPositive) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(d.magnitude);
}

}  // namespace txfile
