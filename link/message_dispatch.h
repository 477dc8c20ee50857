#pragma once
// Where the station link hands every new data frame's payload (one handset message).

#include <cstdint>
#include <span>

#include "common/address.h"

namespace txfile {

class MessageDispatch {
 public:
  virtual ~MessageDispatch() = default;
  // User-interface thread: the payload (frame length - 15 bytes), the station slot that
  // received it and the frame's source address. The bytes stay valid only during the call.
  virtual void dispatch(std::span<const uint8_t> message, int slot, const Address& from) = 0;
};

}  // namespace txfile
