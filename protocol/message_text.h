#pragma once
// Builds the hex text of one outgoing handset message in a buffer reserved once, so that
// composing a reply allocates nothing after start-up.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/address.h"
#include "common/hex_text.h"

namespace txfile {

// Message types the gateway sends from the handset protocol.
inline constexpr uint8_t kPowerOnReply = 0x51;
inline constexpr uint8_t kShortReply = 0x53;  // host reply to an AppID 0 request
inline constexpr uint8_t kReply = 0x55;

class MessageText {
 public:
  // The longest message: a reply header, five 20-byte display lines and the address.
  static constexpr size_t kCapacity = 2 * (10 + 100 + 4);

  MessageText() { text_.reserve(kCapacity); }
  MessageText(const MessageText&) = delete;
  MessageText& operator=(const MessageText&) = delete;

  void clear() { text_.clear(); }
  void byte(uint8_t b) { appendHexByte(text_, b); }
  void word(uint16_t w) { appendHex16(text_, w); }
  void bytes(std::span<const uint8_t> b) { appendHex(text_, b); }
  void address(const Address& a) { appendHex(text_, a); }
  // The common header of a single-frame reply: type, sequence, frame total 1, frame 1, handset.
  void header(uint8_t type, uint8_t sequence, uint8_t handset) {
    clear();
    byte(type);
    byte(sequence);
    word(1);
    word(1);
    byte(handset);
  }
  std::string& raw() { return text_; }
  std::string_view view() const { return text_; }

 private:
  std::string text_;
};

}  // namespace txfile
