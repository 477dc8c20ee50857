#pragma once
// A table file as the download sends it: its lines, and each line as a record of the
// table's width.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace txfile {

// Appends one record: the line's own bytes (no character set is converted), cut after
// `width` bytes or padded with spaces to `width`; an empty line adds nothing. A cut never
// splits a double-byte GBK character (common/gbk.h, the table record's rule): when it would
// fall after a lead byte, that byte becomes a space and the record keeps its width.
void appendRecord(std::string_view line, size_t width, std::vector<uint8_t>& out);

// The lines of a table file (common/text_lines.h: LF or CR LF, the last line needs no end).
class TableFile {
 public:
  // False when the file cannot be opened or read; it then holds no line.
  bool load(const std::string& path);
  size_t lineCount() const { return lines_.size(); }
  std::string_view line(size_t i) const {
    return std::string_view(bytes_).substr(lines_[i].first, lines_[i].second);
  }

 private:
  std::string bytes_;
  std::vector<std::pair<size_t, size_t>> lines_;  // offset and length in bytes_
};

}  // namespace txfile
