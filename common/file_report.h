#pragma once
// How a problem with a file is put into words: a box about a file keeps its own text and
// adds a line with the path and the system's reason; a line of an exchange file that is not
// taken as it stands is named on standard error with the file and the line number, the way
// compilers name a line, so that whoever keeps the file can find it.

#include <string>
#include <string_view>
#include <vector>

namespace txfile {

// The system's text for an errno value (strerror, thread-safe).
std::string systemReason(int error);

// "<text>\n<path>: <reason>", or "<text>\n<reason>" when the text ends with the path.
std::string withFileReason(std::string_view text, std::string_view path, std::string_view reason);

// A line of a file that was skipped or read otherwise than it looks; line 0 is the file as
// a whole.
struct LineNote {
  int line = 0;  // 1-based
  std::string why;

  bool operator==(const LineNote&) const = default;
};

// "<path>:<line>: <why>", or "<path>: <why>" for line 0; no line end.
std::string lineNoteText(std::string_view path, const LineNote& note);

// Writes each note as one line to standard error: "txfile: " and its text.
void writeLineNotes(std::string_view path, const std::vector<LineNote>& notes);

}  // namespace txfile
