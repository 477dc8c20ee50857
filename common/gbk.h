#pragma once
// The one converter between the exchange files' code page (GBK, code page 936) and the
// UTF-8 that the windows show. Conversion never fails: an invalid GBK sequence decodes to
// U+FFFD, and a character that GBK cannot hold encodes as '?'.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace txfile {

// Where a character of GBK bytes ends, for the cuts that must not split one. There are two
// rules, and they differ on purpose in 0x80 and 0xFF:
//
// - A display line (the reply paging, and the host check, which reads a line as the paging
//   does) takes every byte of 0x80 or more as the first byte of a double-byte character.
// - A table record, cut at the table's width, follows GBK itself: only 0x81-0xFE lead a
//   double-byte character, and 0x80 and 0xFF stand alone, so a record is never cut after
//   half a character and never loses a byte that was a character of its own.
//
// Either way a lead byte that ends the text has no second byte and counts as one.

constexpr bool isDisplayLeadByte(uint8_t b) {
  return b >= 0x80;
}

constexpr bool isGbkLeadByte(uint8_t b) {
  return b >= 0x81 && b <= 0xFE;
}

// The size in bytes (1 or 2) of the character that starts at text[at], by each rule.
constexpr size_t displayCharacterSize(std::string_view text, size_t at) {
  return isDisplayLeadByte(static_cast<uint8_t>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

constexpr size_t gbkCharacterSize(std::string_view text, size_t at) {
  return isGbkLeadByte(static_cast<uint8_t>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

std::string gbkToUtf8(std::string_view gbk);
std::string utf8ToGbk(std::string_view utf8);

// Length of the valid UTF-8 sequence at text[at] (1 to 4), or 0 when none starts there.
size_t utf8SequenceLength(std::string_view text, size_t at);

}  // namespace txfile
