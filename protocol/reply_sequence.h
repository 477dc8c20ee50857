#pragma once
// The one counter that numbers every outgoing reply: power-on replies, host replies, page
// replies, direct replies, test frames and test answers. User-interface thread only.

#include <cstdint>

namespace txfile {

class ReplySequence {
 public:
  // Runs 1, 2, ... 254, 0, 1, ...: handsets treat 255 as "no number".
  uint8_t next() {
    ++value_;
    if (value_ == 255) value_ = 0;
    return value_;
  }
  uint8_t last() const { return value_; }

 private:
  uint8_t value_ = 0;
};

}  // namespace txfile
