#pragma once
// Sees every received byte before the framer does, so that a channel setting in progress
// can pick up its station's echo.

#include <cstdint>

namespace txfile {

class ChannelCapture {
 public:
  virtual ~ChannelCapture() = default;
  virtual void offer(int slot, uint8_t byte) = 0;
};

}  // namespace txfile
