/*
 * Formats and queues trace lines when TXFILE_TRACE is exactly "1". The setting is read on the
 * first call and kept for the rest of the run.
 */
#include "common/trace.h"

#include <cstdlib>
#include <cstring>

#include "common/event_log.h"

namespace txfile {

bool traceEnabled() {
  // A function-local static is initialised once, even when threads call this together. Any value
  // but "1", such as "true" or "01", leaves tracing off.
  static const bool enabled = [] {
    const char* v = std::getenv("TXFILE_TRACE");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return enabled;
}

size_t formatTracePrefix(char* buf, size_t cap, WallTime at) {
  if (cap == 0) return 0;
  size_t len = formatLocalTime(buf, cap, at);
  constexpr std::string_view kTag = " txfile: trace: ";
  // The tag is cut so that the length stays at most cap - 1, which leaves room for the NUL written
  // next.
  const size_t n = std::min(kTag.size(), cap - 1 - len);
  std::memcpy(buf + len, kTag.data(), n);
  len += n;
  buf[len] = '\0';
  return len;
}

void traceLine(std::string_view text) {
  if (!traceEnabled()) return;
  char prefix[64];
  std::string line(prefix,
                   formatTracePrefix(prefix, sizeof prefix, std::chrono::system_clock::now()));
  line += text;
  writeStderrLine(EventLevel::kDebug, line);
}

void traceFormatted(std::string_view line) {
  if (traceEnabled()) writeStderrLine(EventLevel::kDebug, line);
}

}  // namespace txfile
