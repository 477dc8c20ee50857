#pragma once
// The handset message, the payload of a station frame: the message types, and the one reader
// and writer of the seven-byte header every message starts with. Numbers are big-endian.

#include <cstddef>
#include <cstdint>
#include <span>

namespace txfile {

// Message types a handset sends.
inline constexpr uint8_t kPowerOnRequest = 0x50;
inline constexpr uint8_t kCommonRequest = 0x54;
inline constexpr uint8_t kFileStartConfirm = 0x57;
inline constexpr uint8_t kFileTransferConfirm = 0x59;
inline constexpr uint8_t kFileEndConfirm = 0x5B;
inline constexpr uint8_t kTestConfirm = 0x5D;
inline constexpr uint8_t kTestRequest = 0x5E;
inline constexpr uint8_t kAppDataRequest = 0xD2;
inline constexpr uint8_t kLinkTestRequest = 0xD6;

// Message types the gateway sends.
inline constexpr uint8_t kPowerOnReply = 0x51;
inline constexpr uint8_t kShortReply = 0x53;  // host reply to an AppID 0 request
inline constexpr uint8_t kReply = 0x55;
inline constexpr uint8_t kFileStartRequest = 0x56;
inline constexpr uint8_t kFileTransferRequest = 0x58;
inline constexpr uint8_t kFileEndRequest = 0x5A;
inline constexpr uint8_t kTestFrame = 0x5C;
inline constexpr uint8_t kTestAnswer = 0x5F;

struct MessageHeader {
  static constexpr size_t kSize = 7;

  uint8_t type = 0;
  uint8_t counter = 0;       // the sender's message counter; the gateway's is the reply sequence
  uint16_t frameTotal = 0;   // messages that make up one request, 1 for a single message
  uint16_t frameNumber = 0;  // this message's number within the request, from 1
  uint8_t handset = 0;

  // The header of a received message; fields beyond the end of a short message read as 0.
  static MessageHeader read(std::span<const uint8_t> message);
  // Writes the header, as it goes on the air, over the first kSize bytes of `message`, which
  // has room for them.
  void write(std::span<uint8_t> message) const;
};

// Byte `at` of a received message, or a big-endian number from there; what lies beyond the end
// of a short message reads as 0.
uint8_t messageByte(std::span<const uint8_t> message, size_t at);
uint16_t messageWord(std::span<const uint8_t> message, size_t at);

}  // namespace txfile
