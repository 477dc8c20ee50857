#pragma once
// Whether a line of an exchange file is GBK a handset can show, and the line as UTF-8 for the
// report. Characters are walked as the gateway's paging walks them (common/gbk.h, the display
// line's rule).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hostcheck/check_report.h"

namespace txfile {

struct GbkFault {
  size_t offset = 0;      // of the character that does not decode
  uint8_t byte = 0;       // its first byte
  bool cutAtEnd = false;  // the line ends in the first byte of a double-byte character
};

// The first character of `bytes` that is not GBK; nullopt when all of it decodes.
std::optional<GbkFault> gbkFault(std::string_view bytes);

// The fault in words: "ends in 0xD6, the first byte of a Chinese character: it was cut inside
// one" or "byte 7 (0x80) does not decode as GBK".
std::string gbkFaultText(const GbkFault& fault);

// Valid UTF-8 with at least one three-byte character (where Chinese is): text written in the
// wrong encoding. A line of GBK may be valid UTF-8 by chance, seldom with such a character.
bool looksLikeUtf8(std::string_view bytes);

// What keeps a handset from showing a line as it was meant.
struct LineFault {
  Verdict verdict;
  std::string text;
};
// nullopt for GBK that decodes. A FAIL for UTF-8 text that does not decode as GBK, and for GBK
// that does not decode (gbkFaultText); a warning for text that reads as UTF-8 Chinese but
// decodes as GBK too.
std::optional<LineFault> lineFault(std::string_view line);

// The bytes decoded from GBK in double quotes, what cannot be decoded shown as U+FFFD.
std::string quotedGbk(std::string_view bytes);

}  // namespace txfile
