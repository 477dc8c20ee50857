#pragma once
// What the transmit path needs of a serial port: raw bytes to send, and a nudge for the
// port's monitor, which runs the station's sender.

#include <cstddef>
#include <cstdint>

namespace txfile {

class PortWriter {
 public:
  virtual ~PortWriter() = default;
  // Queues the bytes for sending and returns; callable from any thread.
  virtual void write(const uint8_t* bytes, size_t n) = 0;
  // Makes the monitor run the station's sender now (a frame was queued while it was idle);
  // callable from any thread.
  virtual void wake() = 0;
};

}  // namespace txfile
