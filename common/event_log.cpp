/*
 * Builds the event-log lines and sends them, like every other line for standard error, through one
 * LineWriter created on first use. Whether standard error is the journal is decided once, by
 * comparing JOURNAL_STREAM's device and inode with fstat of standard error, and that choice picks
 * a priority prefix or the level's word. At exit a registered handler gives the writer up to one
 * second to empty its ring.
 */
#include "common/event_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "common/line_writer.h"

namespace txfile {
namespace {

bool journalNamed(const char* stream) {
  if (stream == nullptr || *stream == '\0') return false;
  char* end = nullptr;
  const unsigned long long device = std::strtoull(stream, &end, 10);
  // Requires "<digits>:<digits>" with nothing after it; any other text, or a standard error that
  // is another file, means not the journal.
  if (end == stream || *end != ':') return false;
  const char* inodeText = end + 1;
  const unsigned long long inode = std::strtoull(inodeText, &end, 10);
  if (end == inodeText || *end != '\0') return false;
  struct stat st;
  return ::fstat(STDERR_FILENO, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

LineWriter& stderrWriter() {
  // Never destroyed: its thread may be blocked on a reader that does not read when the program
  // ends, and lines may be written until the very end.
  static LineWriter* writer = [] {
    // The lost-lines note gets the warning priority, so the journal shows it as a warning.
    auto* w = new LineWriter(STDERR_FILENO, LineWriter::kDefaultCapacity,
                             std::string(journalPrefix(EventLevel::kWarning)));
    std::atexit([] { drainStderr(Millis(1000)); });
    return w;
  }();
  return *writer;
}

}  // namespace

bool stderrIsJournal() {
  // Cached in a static: the environment and standard error are examined on the first call only,
  // and later changes to either are not seen.
  static const bool journal = journalNamed(std::getenv("JOURNAL_STREAM"));
  return journal;
}

std::string_view journalPrefix(EventLevel level) {
  if (!stderrIsJournal()) return {};
  switch (level) {
    case EventLevel::kError:
      return "<3>";
    case EventLevel::kWarning:
      return "<4>";
    case EventLevel::kInfo:
      return "<6>";
    case EventLevel::kDebug:
      return "<7>";
  }
  return {};
}

std::string_view levelWord(EventLevel level) {
  switch (level) {
    case EventLevel::kError:
      return "error";
    case EventLevel::kWarning:
      return "warning";
    case EventLevel::kInfo:
      return "info";
    case EventLevel::kDebug:
      return "debug";
  }
  return "info";
}

std::string eventLine(EventLevel level, std::string_view text, WallTime at, bool journal) {
  std::string line;
  // Depends on the argument, not on stderrIsJournal, and uses the enum's own number, so a warning
  // starts "<4>".
  if (journal) line = "<" + std::to_string(static_cast<int>(level)) + ">";
  line += localTimeText(at);
  line += " txfile: ";
  if (!journal) {
    line += levelWord(level);
    line += ": ";
  }
  line += text;
  return line;
}

void logEvent(EventLevel level, std::string_view text) {
  stderrWriter().write(eventLine(level, text, std::chrono::system_clock::now(), stderrIsJournal()));
}

void writeStderrLine(EventLevel level, std::string_view line) {
  stderrWriter().write(journalPrefix(level), line);
}

bool drainStderr(Millis within) {
  return stderrWriter().drain(within);
}

}  // namespace txfile
