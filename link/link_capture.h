#pragma once
// Where the station link hands what crosses the serial lines when the gateway is watched (the
// capture file, built by the gateway once the ports are held): every byte read, cut as the
// framer cut it, every byte written, and a port's loss and return. Set on the StationLink;
// null when nothing is captured, which then costs one pointer load per read and per write.
//
// The calls come from the ports' monitors, on the acknowledgement's path: an implementation
// copies and returns, and never blocks beyond a short lock, allocates or calls the system.
// What it must do that costs more (waking the thread that writes the file) waits for
// published(), which a monitor calls once a wake-up's answers are written.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/frame_trace.h"

namespace txfile {

class LinkCapture {
 public:
  virtual ~LinkCapture() = default;
  // The bytes of station slot `slot`'s line at `ns` (wall clock, ns since the epoch): one
  // frame as the framer cut it (whatever its checksum), a run of bytes it skipped between
  // frames, a partial frame it dropped, or bytes written. Any thread.
  virtual void lineBytes(int slot, TraceDirection direction, uint64_t ns, const uint8_t* bytes,
                         size_t n) = 0;
  // What happened to the port of `slot` at `ns`, in words ("port lost: read() failed: ...",
  // "port back"). Any thread.
  virtual void portEvent(int slot, uint64_t ns, std::string_view what) = 0;
  // A monitor's wake-up is over (its answers are on the line): what was handed in may now be
  // passed on. Any thread.
  virtual void published() = 0;
};

// The wall clock in ns since the epoch, as captured packets carry it (clock_gettime, no more).
inline uint64_t captureTimeNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace txfile
