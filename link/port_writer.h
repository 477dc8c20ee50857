#pragma once
// The one thing the transmit path needs of a serial port: hand it bytes to send.

#include <cstddef>
#include <cstdint>

namespace txfile {

class PortWriter {
 public:
  virtual ~PortWriter() = default;
  // Queues the bytes for sending and returns; callable from any thread.
  virtual void write(const uint8_t* bytes, size_t n) = 0;
};

}  // namespace txfile
