#pragma once
// The one reader of lines in the program's text files (base stations, handset list, host
// replies, the one-line files). Files are bytes: nothing is decoded. A line ends at LF; a CR
// just before the LF belongs to the line end; the last line needs no end, and an empty
// remainder after the final LF is no line.

#include <string>
#include <string_view>

namespace txfile {

class TextLines {
 public:
  // `text` must stay valid while lines are taken.
  explicit TextLines(std::string_view text) : rest_(text) {}

  // The next line without its end; false when none is left.
  bool next(std::string_view& line);
  // What is not yet taken.
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// A line of nothing but blanks (space, \t, \r, \v, \f), or empty.
constexpr bool isBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t\r\v\f") == std::string_view::npos;
}

// The UTF-8 byte-order mark EF BB BF, which editors put before a file's first line.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `text` without a byte-order mark at its start. The exchange files are GBK, where the mark
// means nothing: an editor that saved one would otherwise shift the first line's bytes.
std::string_view skipByteOrderMark(std::string_view text);

// Reads the whole file into `bytes`. False when it cannot be opened or read; then `error`,
// when given, holds the system's reason (errno).
bool readWholeFile(const std::string& path, std::string& bytes, int* error = nullptr);

}  // namespace txfile
