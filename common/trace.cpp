#include "common/trace.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace txfile {

bool traceEnabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("TXFILE_TRACE");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return enabled;
}

int64_t traceMilliseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

void traceEvent(std::string_view what) {
  if (!traceEnabled()) return;
  std::string line = "txfile: trace: " + std::to_string(traceMilliseconds()) + " ";
  line += what;
  line += '\n';
  // One write(2) per line keeps lines from several threads whole.
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace txfile
