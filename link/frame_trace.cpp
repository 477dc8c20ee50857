#include "link/frame_trace.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace txfile {

size_t formatTraceLine(char* buf, size_t cap, TraceDirection dir, int slot, int port,
                       const uint8_t* bytes, size_t n) {
  if (cap == 0) return 0;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  int head = std::snprintf(buf, cap, "txfile: trace: %s slot %d port %d:",
                           dir == TraceDirection::kReceived ? "rx" : "tx", slot, port);
  size_t len = head < 0 ? 0 : static_cast<size_t>(head);
  if (len >= cap) len = cap - 1;
  for (size_t i = 0; i < n && len + 4 < cap; ++i) {
    buf[len++] = ' ';
    buf[len++] = kDigits[bytes[i] >> 4];
    buf[len++] = kDigits[bytes[i] & 0x0F];
  }
  if (len + 1 < cap) buf[len++] = '\n';
  buf[len] = '\0';
  return len;
}

void traceFrame(TraceDirection dir, int slot, int port, const uint8_t* bytes, size_t n) {
  if (!traceEnabled()) return;
  char line[1024];
  size_t len = formatTraceLine(line, sizeof line, dir, slot, port, bytes, n);
  // One write(2) per line keeps lines from several threads whole.
  ssize_t ignored = ::write(STDERR_FILENO, line, len);
  (void)ignored;
}

}  // namespace txfile
