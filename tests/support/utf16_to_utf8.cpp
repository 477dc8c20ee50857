/*
 * Converts UTF-16 to UTF-8, combining each high-low surrogate pair into one code point and writing
 * each lone surrogate as U+FFFD.
 */
#include "support/utf16_to_utf8.h"

#include "radiotest/utf16_text.h"

namespace txfile::testing {

std::string utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3);
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      appendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUtf8(out, U'\uFFFD');
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

}  // namespace txfile::testing
