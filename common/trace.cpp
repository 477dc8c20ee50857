#include "common/trace.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace txfile {

bool traceEnabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("TXFILE_TRACE");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return enabled;
}

size_t formatTracePrefix(char* buf, size_t cap, TimePoint at) {
  if (cap == 0) return 0;
  const long long us =
      std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
  const int n = std::snprintf(buf, cap, "txfile: %lld.%03lld trace: ", us / 1000, us % 1000);
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1;
}

void traceLine(const std::string& text) {
  if (!traceEnabled()) return;
  char prefix[64];
  std::string line(prefix, formatTracePrefix(prefix, sizeof prefix, steadyClock().now()));
  line += text;
  line += '\n';
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace txfile
