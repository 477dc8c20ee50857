#pragma once
// Sees a station's received bytes before they are framed, so that a channel setting in
// progress can pick up its station's echo, and hears back on the user-interface thread what
// it took.

#include <cstdint>
#include <span>

namespace txfile {

class ChannelCapture {
 public:
  virtual ~ChannelCapture() = default;
  // Called on the port's monitor thread with the bytes just read, in order, before they are
  // framed (they are framed afterwards all the same); every port has its own monitor, so the
  // calls for different slots may overlap. The bytes stay valid only during the call.
  virtual void capture(int slot, std::span<const uint8_t> bytes) = 0;
  // User-interface thread: bytes that capture() handed over (CaptureHandOver), in their
  // order with the frames of the same port. The bytes stay valid only during the call.
  virtual void captured(int slot, std::span<const uint8_t> bytes, uint32_t tag) = 0;
};

// How a capture hands bytes from a monitor thread to the user-interface thread.
class CaptureHandOver {
 public:
  virtual ~CaptureHandOver() = default;
  // Any thread; false when they could not be queued (then they are lost). Nothing allocated.
  virtual bool handOver(int slot, std::span<const uint8_t> bytes, uint32_t tag) = 0;
};

}  // namespace txfile
