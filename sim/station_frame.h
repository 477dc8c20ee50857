#pragma once
// Station frames as the simulated base stations see them on their serial lines:
//   FD, L, kind, sequence, destination[4], source[4], payload, checksum(2, big-endian), FE
// where L counts the bytes after itself and the checksum is the plain sum of every byte
// before it. No byte stuffing: the end is found by the length alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/address.h"

namespace txfile::sim {

inline constexpr uint8_t kFrameStart = 0xFD;
inline constexpr uint8_t kFrameEnd = 0xFE;
inline constexpr size_t kFrameOverhead = 15;  // everything but the payload
inline constexpr size_t kMaxFrameBytes = 256;

enum FrameKind : uint8_t {
  kKindData = 0x00,
  kKindAck = 0x01,
  kKindStatus = 0x03,
  kKindQuery = 0x04,
  kKindQueryAnswer = 0x05,
};

struct Frame {
  uint8_t kind = kKindData;
  uint8_t seq = 0;
  Address dst{};
  Address src{};
  std::vector<uint8_t> payload;
};

// "data", "ack", ... or "0x07".
std::string frameKindName(uint8_t kind);

// Sum of the bytes, as the frame carries it.
uint16_t frameChecksum(std::span<const uint8_t> bytes);

// The frame's bytes; the payload must leave the whole frame within kMaxFrameBytes.
std::vector<uint8_t> encodeFrame(const Frame& frame);

// Reads a complete frame's bytes; nullopt (with the reason) when they are not one.
std::optional<Frame> decodeFrame(std::span<const uint8_t> bytes, std::string* why = nullptr);

// Cuts one station's incoming byte stream into frames. Bytes outside a frame are skipped.
class FrameReader {
 public:
  enum class Step { kMore, kFrame, kDropped };
  // Takes one byte. kFrame: frame() and bytes() hold it until the next call. kDropped: a
  // frame was complete but bad; dropReason() tells why.
  Step feed(uint8_t byte);
  bool inside() const { return !buf_.empty(); }
  void reset() { buf_.clear(); }
  const Frame& frame() const { return frame_; }
  const std::vector<uint8_t>& bytes() const { return done_; }
  const std::string& dropReason() const { return why_; }

 private:
  std::vector<uint8_t> buf_;
  std::vector<uint8_t> done_;
  Frame frame_;
  std::string why_;
};

}  // namespace txfile::sim
