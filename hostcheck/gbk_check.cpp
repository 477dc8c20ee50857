/*
 * Judges whether a line of bytes is GBK a handset can show and words any fault for the report.
 * gbkFault converts the whole line once and walks it character by character, by
 * displayCharacterSize, only when that conversion holds kReplacement. lineFault puts gbkFault
 * together with looksLikeUtf8 to choose between a FAIL, a warning and no fault.
 */
#include "hostcheck/gbk_check.h"

#include <cstdio>

#include "common/gbk.h"

namespace txfile {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool decodes(std::string_view bytes) {
  return gbkToUtf8(bytes).find(kReplacement) == std::string::npos;
}

}  // namespace

std::optional<GbkFault> gbkFault(std::string_view bytes) {
  if (decodes(bytes)) return std::nullopt;
  // Character by character only for a line that has a fault: each takes a converter.
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    // A lead byte in the last position is reported as a cut character rather than as a byte that
    // does not decode.
    if (isDisplayLeadByte(lead) && i + 1 == bytes.size()) return GbkFault{i, lead, true};
    const size_t size = displayCharacterSize(bytes, i);
    if (!decodes(bytes.substr(i, size))) return GbkFault{i, lead, false};
    i += size;
  }
  // Also reached when the line failed as a whole but no single character fails on its own.
  return std::nullopt;
}

std::string gbkFaultText(const GbkFault& fault) {
  char text[128];
  if (fault.cutAtEnd)
    std::snprintf(text, sizeof text,
                  "it ends in 0x%02X, the first byte of a Chinese character: cut inside one",
                  fault.byte);
  else
    std::snprintf(text, sizeof text, "byte %zu (0x%02X) starts no GBK character", fault.offset + 1,
                  fault.byte);
  return text;
}

bool looksLikeUtf8(std::string_view bytes) {
  bool threeBytes = false;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = utf8SequenceLength(bytes, i);
    if (n == 0) return false;
    threeBytes = threeBytes || n == 3;
    i += n;
  }
  // One- and two-byte sequences alone, pure ASCII for one, do not count as UTF-8 text.
  return threeBytes;
}

std::optional<LineFault> lineFault(std::string_view line) {
  const std::optional<GbkFault> fault = gbkFault(line);
  // A UTF-8 line that also decodes as GBK is only a warning; one that does not is a FAIL quoting
  // the line, not gbkFaultText.
  if (looksLikeUtf8(line))
    return LineFault{fault ? Verdict::kFail : Verdict::kWarning,
                     "UTF-8 text \"" + std::string(line) + "\", not GBK"};
  if (fault) return LineFault{Verdict::kFail, gbkFaultText(*fault)};
  return std::nullopt;
}

std::string quotedGbk(std::string_view bytes) {
  return "\"" + gbkToUtf8(bytes) + "\"";
}

}  // namespace txfile
