#pragma once
// The station frame: FD, length L (bytes after it), kind, sequence number, destination and
// source addresses, payload, 16-bit additive checksum (big-endian), FE. No byte stuffing:
// the end is found only through the length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/address.h"

namespace txfile {

inline constexpr uint8_t kFrameStart = 0xFD;
inline constexpr uint8_t kFrameEnd = 0xFE;

enum FrameKind : uint8_t {
  kKindData = 0x00,
  kKindAck = 0x01,
  kKindIgnored = 0x03,
  kKindQuery = 0x04,
  kKindQueryAnswer = 0x05,
};

// Shortest frame with a complete header: L = 13, empty payload.
inline constexpr size_t kMinFrameSize = 15;
// Longest frame the receiver takes: L = 219.
inline constexpr size_t kMaxReceivedFrameSize = 221;
// Longest frame the encoder makes: L = 201, so a payload of at most 188 bytes.
inline constexpr size_t kMaxSentFrameSize = 203;
inline constexpr int kMaxSentLength = 201;
inline constexpr size_t kMaxSentPayload = kMaxSentFrameSize - kMinFrameSize;
// Longest payload received: L = 219.
inline constexpr size_t kMaxReceivedPayload = kMaxReceivedFrameSize - kMinFrameSize;

// Offsets into a frame (counted from 0).
inline constexpr size_t kOffKind = 2;
inline constexpr size_t kOffSequence = 3;
inline constexpr size_t kOffDestination = 4;
inline constexpr size_t kOffSource = 8;
inline constexpr size_t kOffPayload = 12;

// Room for any frame, both directions.
struct FrameBuffer {
  std::array<uint8_t, 256> bytes{};
  size_t size = 0;
  const uint8_t* data() const { return bytes.data(); }
};

// What a frame says, before it is encoded.
struct FrameFields {
  uint8_t kind = kKindData;
  uint8_t sequence = 0;
  Address destination{};
  Address source{};
  std::span<const uint8_t> payload;
};

}  // namespace txfile
