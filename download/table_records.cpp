/*
 * Turns table lines into fixed-width records, and loads a table file as one buffer plus each
 * line's offset and length.
 */
#include "download/table_records.h"

#include "common/gbk.h"
#include "common/text_lines.h"

namespace txfile {

void appendRecord(std::string_view line, size_t width, std::vector<uint8_t>& out) {
  if (line.empty()) return;
  if (line.size() <= width) {
    out.insert(out.end(), line.begin(), line.end());
    out.insert(out.end(), width - line.size(), ' ');
    return;
  }
  // Walk the characters from the start: a trail byte may look like a lead byte.
  size_t at = 0;
  while (at < width) at += gbkCharacterSize(line, at);
  out.insert(out.end(), line.begin(), line.begin() + static_cast<std::ptrdiff_t>(width));
  // at is where the walk first reaches or passes width: with width 5 and a two-byte character at
  // 4, at ends at 6, so the kept byte 4, a lead byte, becomes a space.
  if (at > width) out.back() = ' ';
}

bool TableFile::load(const std::string& path) {
  lines_.clear();
  if (!readWholeFile(path, bytes_)) {
    bytes_.clear();
    return false;
  }
  TextLines lines(bytes_);
  std::string_view line;
  while (lines.next(line))
    lines_.emplace_back(static_cast<size_t>(line.data() - bytes_.data()), line.size());
  return true;
}

}  // namespace txfile
