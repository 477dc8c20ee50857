#pragma once
// The receive framer hands every new data frame's payload (one handset message) here.

#include <cstddef>
#include <cstdint>

#include "common/address.h"

namespace txfile {

class MessageDispatch {
 public:
  virtual ~MessageDispatch() = default;
  // Called on the user-interface thread with the payload (frame length - 15 bytes), the
  // station slot that received it and the frame's source address.
  virtual void dispatch(const uint8_t* msg, size_t n, int slot, const Address& from) = 0;
};

}  // namespace txfile
