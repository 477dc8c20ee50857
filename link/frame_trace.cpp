/*
 * Formats trace lines into stack buffers and passes them to traceFormatted. formatTraceLine writes
 * the time prefix, direction, slot and port, the bytes in hex, describe's summary of the header,
 * then the note, each part cut when the buffer fills, and always ends with a NUL. traceFrame and
 * traceLinkEvent check traceEnabled first, so nothing is formatted while tracing is off.
 */
#include "link/frame_trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "common/hex_text.h"
#include "link/station_frame.h"

namespace txfile {
namespace {

const char* kindName(uint8_t kind) {
  switch (kind) {
    case kKindData:
      return "data";
    case kKindAck:
      return "ack";
    case kKindQuery:
      return "query";
    case kKindQueryAnswer:
      return "answer";
    default:
      return nullptr;
  }
}

// " (data 05 from 12345678 type 54)": what the frame is, when it has a whole header.
int describe(char* buf, size_t cap, const uint8_t* f, size_t n) {
  // Below kMinFrameSize the header is not whole, so none of its fields is read.
  if (n < kMinFrameSize) return std::snprintf(buf, cap, " (short)");
  char kind[16];
  if (const char* name = kindName(f[kOffKind]))
    std::snprintf(kind, sizeof kind, "%s", name);
  else
    std::snprintf(kind, sizeof kind, "kind %02X", f[kOffKind]);
  const uint8_t* s = f + kOffSource;
  int len = std::snprintf(buf, cap, " (%s %02X from %02X%02X%02X%02X", kind, f[kOffSequence], s[0],
                          s[1], s[2], s[3]);
  // snprintf returns the untruncated length; it is passed on so the caller's clamp to cap - 1
  // applies.
  if (len < 0 || static_cast<size_t>(len) >= cap) return len;
  // The message type is shown only for a data frame with at least one payload byte.
  if (f[kOffKind] == kKindData && n > kMinFrameSize)
    len += std::snprintf(buf + len, cap - static_cast<size_t>(len), " type %02X", f[kOffPayload]);
  if (len < 0 || static_cast<size_t>(len) >= cap) return len;
  return len + std::snprintf(buf + len, cap - static_cast<size_t>(len), ")");
}

}  // namespace

size_t formatTraceLine(char* buf, size_t cap, WallTime at, TraceDirection dir, int slot, int port,
                       const uint8_t* bytes, size_t n, const char* note) {
  if (cap == 0) return 0;
  size_t len = formatTracePrefix(buf, cap, at);
  int head = std::snprintf(buf + len, cap - len,
                           "%s slot %d port %d:", dir == TraceDirection::kReceived ? "rx" : "tx",
                           slot, port);
  len += head < 0 ? 0 : static_cast<size_t>(head);
  // Keeps one byte for the terminator if the prefix and head already filled the buffer.
  if (len >= cap) len = cap - 1;
  // len + 4 < cap leaves room for the space, two hex digits and the terminator; writeHexByte
  // returns the end of what it wrote.
  for (size_t i = 0; i < n && len + 4 < cap; ++i) {
    buf[len++] = ' ';
    len = static_cast<size_t>(writeHexByte(buf + len, bytes[i]) - buf);
  }
  // When the buffer is nearly full, describe still returns its full length, and the clamp at the
  // end brings len back to cap - 1.
  int tail = describe(buf + len, cap - len, bytes, n);
  len += tail < 0 ? 0 : static_cast<size_t>(tail);
  if (note && len < cap) {
    tail = std::snprintf(buf + len, cap - len, " %s", note);
    len += tail < 0 ? 0 : static_cast<size_t>(tail);
  }
  if (len >= cap) len = cap - 1;
  buf[len] = '\0';
  return len;
}

void traceFrame(TraceDirection dir, int slot, int port, const uint8_t* bytes, size_t n,
                const char* note) {
  if (!traceEnabled()) return;
  char line[1024];
  const size_t len = formatTraceLine(line, sizeof line, std::chrono::system_clock::now(), dir, slot,
                                     port, bytes, n, note);
  traceFormatted(std::string_view(line, len));
}

void traceLinkEvent(int slot, int port, const char* format, ...) {
  if (!traceEnabled()) return;
  char line[1024];
  size_t len = formatTracePrefix(line, sizeof line, std::chrono::system_clock::now());
  int head = std::snprintf(line + len, sizeof line - len, "slot %d port %d: ", slot, port);
  len += head < 0 ? 0 : static_cast<size_t>(head);
  if (len < sizeof line) {
    va_list args;
    va_start(args, format);
    const int text = std::vsnprintf(line + len, sizeof line - len, format, args);
    va_end(args);
    len += text < 0 ? 0 : static_cast<size_t>(text);
  }
  // vsnprintf reports the untruncated length, so len may pass the buffer's end and is cut to the
  // bytes actually written.
  traceFormatted(std::string_view(line, std::min(len, sizeof line - 1)));
}

}  // namespace txfile
