#pragma once
// Where the station link hands the bytes a channel setting took off a station's line (see
// StationFramer::captureNext): the channel setting, built after the link.

#include <cstdint>
#include <span>

namespace txfile {

class ChannelCapture {
 public:
  virtual ~ChannelCapture() = default;
  // User-interface thread: the bytes station slot `slot` heard after the capture tagged `tag`
  // began, in their order with that port's frames. They stay valid only during the call.
  virtual void captured(int slot, std::span<const uint8_t> bytes, uint32_t tag) = 0;
};

}  // namespace txfile
