#pragma once
// UTF-16 back to UTF-8, for the readers of the test records: the writers only go the other
// way (radiotest/utf16_text.h). Never fails: each unpaired surrogate becomes U+FFFD.

#include <string>
#include <string_view>

namespace txfile::testing {

std::string utf16ToUtf8(std::u16string_view utf16);

}  // namespace txfile::testing
