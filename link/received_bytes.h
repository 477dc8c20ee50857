#pragma once
// Where a serial port's received bytes go: a batch of the bytes waiting on port
// `portNumber`, in the order received. The bytes stay valid only during the call.

#include <cstddef>
#include <cstdint>

namespace txfile {

class ReceivedBytesSink {
 public:
  virtual ~ReceivedBytesSink() = default;
  virtual void receive(int portNumber, const uint8_t* bytes, size_t n) = 0;
};

}  // namespace txfile
