#pragma once
// Builds one outgoing handset message in a fixed buffer: composing a reply allocates nothing.
// Multi-byte fields are big-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace txfile {

// Message types the gateway sends from the handset protocol.
inline constexpr uint8_t kPowerOnReply = 0x51;
inline constexpr uint8_t kShortReply = 0x53;  // host reply to an AppID 0 request
inline constexpr uint8_t kReply = 0x55;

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
  void word(uint16_t w) {
    byte(static_cast<uint8_t>(w >> 8));
    byte(static_cast<uint8_t>(w & 0xFF));
  }
  void bytes(std::span<const uint8_t> b) {
    for (uint8_t v : b) byte(v);
  }
  // The common header of a single-frame reply: type, sequence, frame total 1, frame 1, handset.
  void header(uint8_t type, uint8_t sequence, uint8_t handset) {
    clear();
    byte(type);
    byte(sequence);
    word(1);
    word(1);
    byte(handset);
  }
  std::span<const uint8_t> view() const { return {bytes_.data(), size_}; }

 private:
  std::array<uint8_t, kCapacity> bytes_{};
  size_t size_ = 0;
};

}  // namespace txfile
