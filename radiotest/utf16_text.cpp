/*
 * Decodes UTF-8 one code point at a time through decodeNext, which turns each ill-formed sequence
 * into U+FFFD instead of failing. utf16Length and utf8ToUtf16 walk the same decoding, so a length
 * checkRecord measured matches the UTF-16 later written; wellFormedUtf8 re-encodes the decoded
 * points with appendUtf8.
 */
#include "radiotest/utf16_text.h"

#include <cstdint>

namespace txfile {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at `i` and advances past it; an ill-formed sequence gives
// U+FFFD and advances past its maximal subpart (at least one byte), as Unicode 3.9
// recommends.
char32_t decodeNext(std::string_view s, size_t& i) {
  const uint8_t b0 = static_cast<uint8_t>(s[i++]);
  if (b0 < 0x80) return b0;
  int more;
  char32_t cp;
  // lo and hi narrow only the first continuation byte (E0 needs A0-BF, F4 needs 80-8F); the loop
  // resets them to 80-BF for the bytes after it.
  uint8_t lo = 0x80, hi = 0xBF;  // range of the first continuation byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    more = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    more = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    more = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // C0, C1, F5-FF and a stray continuation byte start nothing valid, so each gives one U+FFFD
    // after consuming just that byte.
    return kReplacement;
  }
  for (int k = 0; k < more; ++k) {
    if (i >= s.size()) return kReplacement;
    const uint8_t b = static_cast<uint8_t>(s[i]);
    // The unfitting byte is not consumed and starts the next decode, so E2 41 gives U+FFFD
    // followed by 'A'.
    if (b < lo || b > hi) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // No code point takes more UTF-16 units than UTF-8 bytes, so the input size always suffices.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = decodeNext(utf8, i);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      // A point above FFFF becomes a surrogate pair: U+1F600 minus 10000 is F600, giving D83D and
      // DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

size_t utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) units += decodeNext(utf8, i) < 0x10000 ? 1 : 2;
  return units;
}

std::string wellFormedUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) appendUtf8(out, decodeNext(utf8, i));
  return out;
}

}  // namespace txfile
