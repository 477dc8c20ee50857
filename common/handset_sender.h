#pragma once
// The transmit path as seen by everything that talks to a handset.

#include <string_view>

#include "common/address.h"

namespace txfile {

class HandsetSender {
 public:
  virtual ~HandsetSender() = default;
  // Queues the handset message `text` (hex digits, the destination's eight address digits
  // appended) for station slot `slot`; it is repeated until `expected` acknowledges it.
  // The caller never learns the outcome. Callable from any thread.
  virtual void sendToHandset(int slot, std::string_view text, const Address& expected) = 0;
};

}  // namespace txfile
