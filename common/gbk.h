#pragma once
// The one converter between the exchange files' code page (GBK, code page 936) and the
// UTF-8 that the windows show. Conversion never fails: an invalid GBK sequence decodes to
// U+FFFD, and a character that GBK cannot hold encodes as '?'.

#include <cstddef>
#include <string>
#include <string_view>

namespace txfile {

std::string gbkToUtf8(std::string_view gbk);
std::string utf8ToGbk(std::string_view utf8);

// Length of the valid UTF-8 sequence at text[at] (1 to 4), or 0 when none starts there.
size_t utf8SequenceLength(std::string_view text, size_t at);

}  // namespace txfile
