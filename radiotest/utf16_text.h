#pragma once
// UTF-8 <-> UTF-16 for the record writers, which store texts as UTF-16LE (.xls) or need
// well-formed UTF-8 (.xlsx, .csv). Conversion never fails: each maximal ill-formed UTF-8
// subsequence and each unpaired surrogate becomes U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace txfile {

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// The number of UTF-16 code units utf8ToUtf16 would give, without building them.
size_t utf16Length(std::string_view utf8);

// The text with every ill-formed sequence replaced, so that it is valid UTF-8.
std::string wellFormedUtf8(std::string_view utf8);

}  // namespace txfile
