#pragma once
// What a serial port's monitor thread serves: the station on the other side of the port. The
// monitor hands it the bytes it reads, runs it whenever it wakes up (its sender's frames, its
// partial frame's age) and tells it when the port fails. In return the station may write to
// the port at once, from the monitor thread itself.

#include <cstddef>
#include <cstdint>

#include "common/clock.h"

namespace txfile {

// The step of a port that failed.
enum class PortOperation : uint8_t {
  kReadSettings,   // tcgetattr: reading the line settings
  kApplySettings,  // tcsetattr: applying 9600 8N1
  kRaiseRts,       // ioctl TIOCMBIS: raising RTS
  kWait,           // poll: waiting for the port's events
  kRead,           // read, or the device went away while reading
  kWrite,          // write, or the device went away while writing
};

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
  // Monitor thread, at every wake-up: does what is due at `now` and says when it next needs
  // to run without bytes or a wake-up (TimePoint::max(): not until then).
  virtual TimePoint serve(TimePoint now, MonitorWriter& port) = 0;
  // The port's `operation` failed with `error` (errno) and the device is still there: the
  // monitor thread, or the thread that opened the port. Must return at once; the port goes on.
  virtual void portFailed(PortOperation operation, int error) = 0;
  // The device went away (`operation` failed with `error`): nothing is read or written until it
  // is back; the monitor tries to open it again every 2 seconds. Monitor thread; must return
  // at once.
  virtual void portLost(PortOperation operation, int error) = 0;
  // The device of a lost port has been opened again and is served as before. Monitor thread.
  virtual void portBack() = 0;
};

}  // namespace txfile
