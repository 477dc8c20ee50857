/*
 * Builds, checks and parses station frames, and cuts an incoming byte stream into them.
 * encodeFrame lays out the fields and appends the checksum and end byte. decodeFrame checks the
 * same layout in reverse order before filling a Frame. FrameReader gathers bytes from a start byte
 * until the length byte says the frame is complete, then hands them to decodeFrame.
 */
#include "sim/station_frame.h"

#include <cstdio>

namespace txfile::sim {

std::string frameKindName(uint8_t kind) {
  switch (kind) {
    case kKindData:
      return "data";
    case kKindAck:
      return "ack";
    case kKindStatus:
      return "status";
    case kKindQuery:
      return "query";
    case kKindQueryAnswer:
      return "query_answer";
  }
  // Unknown kinds are printed in hex, e.g. kind 7 gives "0x07"; "0xFF" plus the terminator fits in
  // 8 bytes.
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", kind);
  return buf;
}

uint16_t frameChecksum(std::span<const uint8_t> bytes) {
  unsigned sum = 0;
  // The sum is kept in an unsigned and cut to 16 bits, so it wraps modulo 65536.
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint16_t>(sum);
}

std::vector<uint8_t> encodeFrame(const Frame& f) {
  std::vector<uint8_t> out;
  out.reserve(f.payload.size() + kFrameOverhead);
  out.push_back(kFrameStart);
  // L counts everything after itself: an empty payload gives 15 - 2 = 13, a 3-byte payload gives
  // 16.
  out.push_back(static_cast<uint8_t>(f.payload.size() + kFrameOverhead - 2));
  out.push_back(f.kind);
  out.push_back(f.seq);
  out.insert(out.end(), f.dst.begin(), f.dst.end());
  out.insert(out.end(), f.src.begin(), f.src.end());
  out.insert(out.end(), f.payload.begin(), f.payload.end());
  // The checksum covers the start byte, length byte, header and payload: every byte pushed so far.
  uint16_t sum = frameChecksum(out);
  out.push_back(static_cast<uint8_t>(sum >> 8));
  out.push_back(static_cast<uint8_t>(sum & 0xFF));
  out.push_back(kFrameEnd);
  return out;
}

std::optional<Frame> decodeFrame(std::span<const uint8_t> b, std::string* why) {
  auto fail = [why](const char* reason) -> std::optional<Frame> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (b.size() < kFrameOverhead) return fail("shorter than 15 bytes");
  if (b[0] != kFrameStart) return fail("no start byte");
  if (static_cast<size_t>(b[1]) + 2 != b.size()) return fail("length byte does not match");
  if (b.back() != kFrameEnd) return fail("no end byte");
  size_t n = b.size();
  uint16_t carried = static_cast<uint16_t>(b[n - 3] << 8 | b[n - 2]);
  // The sum runs over all but the last three bytes, which are the two checksum bytes and the end
  // byte.
  if (frameChecksum(b.first(n - 3)) != carried) return fail("bad checksum");
  Frame f;
  f.kind = b[2];
  f.seq = b[3];
  for (int i = 0; i < 4; ++i) {
    f.dst[i] = b[4 + i];
    f.src[i] = b[8 + i];
  }
  // The payload is whatever lies between the 12 header bytes and the 3 trailing bytes.
  f.payload.assign(b.begin() + 12, b.end() - 3);
  return f;
}

FrameReader::Step FrameReader::feed(uint8_t byte) {
  if (buf_.empty()) {
    // Bytes before a start byte are dropped, so a stream joined mid-frame resynchronises on the
    // next 0xFD.
    if (byte == kFrameStart) buf_.push_back(byte);
    return Step::kMore;
  }
  buf_.push_back(byte);
  // Once inside a frame, 0xFD and 0xFE are ordinary bytes; only the length byte ends the frame. A
  // length byte of 0 ends it after two bytes, and decodeFrame then rejects it as too short.
  if (buf_.size() < 2 || buf_.size() < static_cast<size_t>(buf_[1]) + 2) return Step::kMore;
  // The completed bytes move to done_ and buf_ is emptied, so the next byte must be a start byte
  // again.
  done_.swap(buf_);
  buf_.clear();
  auto f = decodeFrame(done_, &why_);
  if (!f) return Step::kDropped;
  frame_ = std::move(*f);
  return Step::kFrame;
}

}  // namespace txfile::sim
