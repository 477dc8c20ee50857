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

// Reads the whole file into `bytes`. False when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& bytes);

}  // namespace txfile
