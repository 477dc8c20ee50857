/*
 * Parses the base-station file's bytes into station lines and notes anything that looks wrong,
 * without changing what is taken. readBaseStationFile reads the whole file and passes the bytes to
 * parseBaseStationText. That function skips a byte-order mark, splits the lines with TextLines,
 * and parses each with parseBaseStationLine until every slot is filled. looksLikeUtf8 only adds a
 * hint to the note about a missing port.
 */
#include "link/base_station_file.h"

#include <algorithm>
#include <climits>

#include "common/decimal.h"
#include "common/text_lines.h"

namespace txfile {
namespace {

constexpr size_t kMinLine = 4;
constexpr size_t kPortColumn = 5;  // the sixth character
constexpr const char* kUtf8Hint =
    "; the line looks like UTF-8, where a Chinese character takes 3 bytes: save the file as GBK";

// Whether the line holds UTF-8 text beyond ASCII and nothing else: a GBK line rarely does,
// and a station line saved as UTF-8 has its port number moved away from byte 6.
bool looksLikeUtf8(std::string_view line) {
  // Sizes each sequence from its lead byte: below 0x80 is 1 byte, 110xxxxx is 2, 1110xxxx is 3 and
  // 11110xxx is 4. Any other lead byte, a sequence running past the end, or a follower byte not of
  // the form 10xxxxxx means not UTF-8. Plain ASCII returns false, because `wide` stays unset.
  bool wide = false;
  for (size_t i = 0; i < line.size();) {
    const auto b = static_cast<unsigned char>(line[i]);
    const size_t length = b < 0x80             ? 1
                          : (b & 0xE0) == 0xC0 ? 2
                          : (b & 0xF0) == 0xE0 ? 3
                          : (b & 0xF8) == 0xF0 ? 4
                                               : 0;
    if (length == 0 || i + length > line.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return false;
    wide = wide || length > 1;
    i += length;
  }
  return wide;
}

}  // namespace

std::optional<BaseStationLine> parseBaseStationLine(std::string_view line) {
  if (line.size() < kMinLine) return std::nullopt;
  BaseStationLine out;
  out.raw = std::string(line);
  out.stationNumber = isDecimalDigit(line[0]) ? line[0] - '0' : 0;
  // A number beyond int names no port: its open fails.
  const int64_t port = line.size() > kPortColumn ? decimalValue(line.substr(kPortColumn)) : 0;
  // A value such as 99999999999 becomes INT_MAX rather than wrapping in the cast.
  out.portNumber = static_cast<int>(std::clamp<int64_t>(port, INT_MIN, INT_MAX));
  return out;
}

std::vector<BaseStationLine> parseBaseStationText(std::string_view text,
                                                  std::vector<LineNote>* notes) {
  std::vector<LineNote> ignored;
  // Without a caller's vector, notes go to a local one and are dropped, so parsing runs the same
  // way either way.
  std::vector<LineNote>& out = notes ? *notes : ignored;
  std::vector<BaseStationLine> lines;
  const std::string_view body = skipByteOrderMark(text);
  if (body.size() != text.size())
    out.push_back({0, "a UTF-8 byte-order mark at the start is skipped; the file should be GBK"});
  TextLines reader(body);
  std::string_view line;
  for (int number = 1; reader.next(line); ++number) {
    // Once every slot is taken, later lines are only noted, and only when they are not blank.
    if (lines.size() == static_cast<size_t>(kStationSlots)) {
      if (!isBlankLine(line))
        out.push_back({number, "not read: the file names 8 stations at most"});
      continue;
    }
    std::optional<BaseStationLine> parsed = parseBaseStationLine(line);
    if (!parsed) {
      if (!isBlankLine(line))
        out.push_back({number, "skipped: a station line has at least 4 bytes"});
      continue;
    }
    // These notes never stop a parsed line from taking its slot.
    if (!isDecimalDigit(line[0]))
      out.push_back({number, "the station number (byte 1) is not a digit: taken as 0"});
    if (line.size() <= kPortColumn || !readDecimal(line.substr(kPortColumn)).hasDigits)
      out.push_back({number, std::string("no port number from byte 6 on: port 0, which cannot be "
                                         "opened") +
                                 (looksLikeUtf8(line) ? kUtf8Hint : "")});
    parsed->lineNumber = number;
    lines.push_back(std::move(*parsed));
  }
  if (lines.empty()) out.push_back({0, "no base station line: nothing is received or sent"});
  return lines;
}

std::optional<std::vector<BaseStationLine>> readBaseStationFile(const std::string& path,
                                                                std::vector<LineNote>* notes,
                                                                int* error) {
  std::string bytes;
  // Only a failed read gives nullopt. A readable file without station lines gives an empty vector
  // and a note.
  if (!readWholeFile(path, bytes, error)) return std::nullopt;
  return parseBaseStationText(bytes, notes);
}

}  // namespace txfile
