#pragma once
// UTF-8 to UTF-16 for the record writers, which store texts as UTF-16LE (.xls) or need
// well-formed UTF-8 (.xlsx, .csv). Conversion never fails: each maximal ill-formed UTF-8
// subsequence becomes U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace txfile {

std::u16string utf8ToUtf16(std::string_view utf8);

// The number of UTF-16 code units utf8ToUtf16 would give, without building them.
size_t utf16Length(std::string_view utf8);

// The text with every ill-formed sequence replaced, so that it is valid UTF-8.
std::string wellFormedUtf8(std::string_view utf8);

// Appends the UTF-8 bytes of a code point (at most U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace txfile
