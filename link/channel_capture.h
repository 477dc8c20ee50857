#pragma once
// Sees a station's received bytes before they are framed, so that a channel setting in
// progress can pick up its station's echo.

#include <cstdint>
#include <span>

namespace txfile {

class ChannelCapture {
 public:
  virtual ~ChannelCapture() = default;
  // Called on the port's monitor thread with the bytes just read, in order; every port has
  // its own monitor, so the calls for different slots may overlap. The bytes stay valid only
  // during the call.
  virtual void capture(int slot, std::span<const uint8_t> bytes) = 0;
};

}  // namespace txfile
