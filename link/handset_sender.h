#pragma once
// The transmit path as seen by everything that talks to a handset.

#include <cstdint>
#include <span>

#include "common/address.h"

namespace txfile {

class HandsetSender {
 public:
  virtual ~HandsetSender() = default;
  // Queues the handset message `message` for the handset at `to` through station slot
  // `slot`; it is repeated until `to` acknowledges it. The caller never learns the outcome.
  // Callable from any thread; the bytes are copied before the call returns.
  virtual void sendToHandset(int slot, std::span<const uint8_t> message, const Address& to) = 0;
};

}  // namespace txfile
