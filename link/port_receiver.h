#pragma once
// What a serial port's monitor thread hands its received bytes to, and the one thing the
// receiver may do with the port in return: write at once, from the monitor thread itself.

#include <cstddef>
#include <cstdint>

#include "common/clock.h"

namespace txfile {

class MonitorWriter {
 public:
  virtual ~MonitorWriter() = default;
  // Writes the bytes now, ahead of any queued write; monitor thread only.
  virtual void writeNow(const uint8_t* bytes, size_t n) = 0;
};

class PortReceiver {
 public:
  virtual ~PortReceiver() = default;
  // Monitor thread: the bytes read, in the order received; they stay valid only during the
  // call. `port` writes to the same port at once.
  virtual void received(const uint8_t* bytes, size_t n, MonitorWriter& port) = 0;
  // Monitor thread: when the receiver next needs to be called without bytes
  // (TimePoint::max(): not until bytes come).
  virtual TimePoint deadline() const = 0;
  // Monitor thread: the clock has reached deadline().
  virtual void deadlinePassed(TimePoint now) = 0;
};

}  // namespace txfile
