#include "common/file_report.h"

#include <cstdio>
#include <cstring>

#include "common/event_log.h"

namespace txfile {

std::string systemReason(int error) {
  char buf[256];
  // The GNU strerror_r: the text may be a static string instead of `buf`.
  return ::strerror_r(error, buf, sizeof buf);
}

std::string withFileReason(std::string_view text, std::string_view path, std::string_view reason) {
  std::string out(text);
  out += '\n';
  // A text that ends with the path names it already.
  if (!text.ends_with(path)) {
    out += path;
    out += ": ";
  }
  out += reason;
  return out;
}

std::string lineNoteText(std::string_view path, const LineNote& note) {
  std::string out(path);
  if (note.line > 0) out += ":" + std::to_string(note.line);
  out += ": ";
  out += note.why;
  return out;
}

void writeLineNotes(std::string_view path, const std::vector<LineNote>& notes) {
  for (const LineNote& note : notes)
    writeStderrLine(EventLevel::kWarning, "txfile: " + lineNoteText(path, note));
}

}  // namespace txfile
