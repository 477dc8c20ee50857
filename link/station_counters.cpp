/*
 * Formats one station's counters as text: one line for standard error, or a tooltip with one
 * figure a line. Each fills a fixed 512-byte buffer with snprintf and returns it as a string, so
 * text that does not fit is cut off rather than overflowing.
 */
#include "link/station_counters.h"

#include <cinttypes>
#include <cstdio>

namespace txfile {

std::string counterLine(int slot, const StationCounters& c) {
  char line[512];
  std::snprintf(
      line, sizeof line,
      "station %d (slot %d, port %d): frames received %" PRIu64 ", checksum errors %" PRIu64
      ", duplicates %" PRIu64 ", frames sent %" PRIu64 ", resends %" PRIu64 ", give-ups %" PRIu64
      ", bytes dropped %" PRIu64 ", bytes unsent %" PRIu64 ", queue full %" PRIu64,
      c.stationNumber, slot, c.portNumber, c.framesReceived, c.checksumErrors, c.duplicates,
      c.framesSent, c.resends, c.giveUps, c.bytesDropped, c.bytesUnsent, c.queueFull);
  return line;
}

std::string counterTip(const StationCounters& c) {
  char tip[512];
  // The same figures in the same order as counterLine, without the station and port numbers.
  std::snprintf(tip, sizeof tip,
                "收到帧：%" PRIu64 "\n校验错误：%" PRIu64 "\n重复帧：%" PRIu64 "\n发送帧：%" PRIu64
                "\n重发：%" PRIu64 "\n放弃：%" PRIu64 "\n丢弃字节：%" PRIu64
                "\n未发出字节：%" PRIu64 "\n队列满：%" PRIu64,
                c.framesReceived, c.checksumErrors, c.duplicates, c.framesSent, c.resends,
                c.giveUps, c.bytesDropped, c.bytesUnsent, c.queueFull);
  return tip;
}

}  // namespace txfile
