#pragma once
// Reads the host's reply file line by line as bytes: a line ends at LF, a CR before the LF
// is dropped, nothing is decoded.

#include <fstream>
#include <string>

namespace txfile {

class ReplyFileLines {
 public:
  explicit ReplyFileLines(const std::string& path) : in_(path, std::ios::binary) {}
  bool isOpen() const { return in_.is_open(); }
  // False once no line is left; an empty last line after the final LF is not a line.
  bool next(std::string& line) {
    if (!std::getline(in_, line)) return false;
    if (!in_.eof() && !line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

 private:
  std::ifstream in_;
};

}  // namespace txfile
