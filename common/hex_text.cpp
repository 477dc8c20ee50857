/*
 * Encodes bytes as upper-case hex through one digit table and decodes digit pairs back, with
 * parseHex allowing spaces only between whole pairs.
 */
#include "common/hex_text.h"

namespace txfile {
namespace {
constexpr char kDigits[] = "0123456789ABCDEF";
}

char* writeHexByte(char* out, uint8_t b) {
  *out++ = kDigits[b >> 4];
  *out++ = kDigits[b & 0x0F];
  return out;
}

void appendHexByte(std::string& out, uint8_t b) {
  char digits[2];
  writeHexByte(digits, b);
  out.append(digits, sizeof digits);
}

void appendHex(std::string& out, std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) appendHexByte(out, b);
}

std::string toHex(std::span<const uint8_t> bytes) {
  std::string s;
  s.reserve(bytes.size() * 2);
  appendHex(s, bytes);
  return s;
}

std::string toSpacedHex(std::span<const uint8_t> bytes) {
  std::string s;
  s.reserve(bytes.size() * 3);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s.push_back(' ');
    appendHexByte(s, bytes[i]);
  }
  return s;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

long parseHex(std::string_view text, std::span<uint8_t> out) {
  size_t n = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    // A digit needs its partner right after it: "ABC" fails here at its third digit, and "F D"
    // fails below because a space is not a digit.
    if (i + 1 >= text.size()) return -1;
    int hi = hexDigitValue(text[i]);
    int lo = hexDigitValue(text[i + 1]);
    // A full out fails the whole parse instead of cutting it short; "FD 0D" into two bytes returns
    // 2.
    if (hi < 0 || lo < 0 || n >= out.size()) return -1;
    out[n++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return static_cast<long>(n);
}

}  // namespace txfile
