#pragma once
// Builds one outgoing handset message in a fixed buffer: composing a reply allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/handset_message.h"

namespace txfile {

class OutgoingMessage {
 public:
  // More than a frame carries (188 bytes): the transmit path refuses a longer message whole,
  // and bytes beyond the buffer are not written.
  static constexpr size_t kCapacity = 256;

  OutgoingMessage() = default;
  OutgoingMessage(const OutgoingMessage&) = delete;
  OutgoingMessage& operator=(const OutgoingMessage&) = delete;

  void clear() { size_ = 0; }
  void byte(uint8_t b) {
    if (size_ < kCapacity) bytes_[size_++] = b;
  }
  void bytes(std::span<const uint8_t> b) {
    for (uint8_t v : b) byte(v);
  }
  // Starts a single-frame reply with its header: frame 1 of 1.
  void header(uint8_t type, uint8_t sequence, uint8_t handset) {
    MessageHeader{type, sequence, 1, 1, handset}.write(bytes_);
    size_ = MessageHeader::kSize;
  }
  std::span<const uint8_t> view() const { return {bytes_.data(), size_}; }

 private:
  std::array<uint8_t, kCapacity> bytes_{};
  size_t size_ = 0;
};

}  // namespace txfile
