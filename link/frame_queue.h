#pragma once
// The data frames that the ports' monitors have framed and acknowledged, on their way to the
// user-interface thread: a fixed ring of fixed-size entries under one lock, in arrival order
// across all ports. Nothing is allocated after construction; the monitors never wait for the
// user-interface thread, only for the lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "common/address.h"
#include "link/station_frame.h"

namespace txfile {

struct ReceivedFrame {
  // Bytes a channel capture took off the line before framing travel the same queue, so that
  // they keep their order with the frames; `tag` is the capture's own.
  bool captured = false;
  uint32_t tag = 0;
  int slot = 0;
  Address source{};
  uint8_t sequence = 0;
  uint8_t size = 0;  // payload bytes
  std::array<uint8_t, kMaxReceivedPayload> payload{};

  std::span<const uint8_t> message() const { return {payload.data(), size}; }
};

class FrameQueue {
 public:
  static constexpr size_t kEntries = 256;

  FrameQueue() = default;
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Any thread. False, and counted, when the ring is full. `wasEmpty` tells the caller that
  // the consumer may be asleep and wants waking.
  bool push(int slot, const Address& source, uint8_t sequence, std::span<const uint8_t> payload,
            bool& wasEmpty);
  // The same for captured bytes (ReceivedFrame::captured).
  bool pushCaptured(int slot, std::span<const uint8_t> bytes, uint32_t tag, bool& wasEmpty);
  // The consumer: takes the oldest frame into `out`; false when none waits.
  bool pop(ReceivedFrame& out);

  size_t waiting() const;
  uint64_t fullDrops() const { return fullDrops_.load(); }

 private:
  bool pushEntry(bool captured, uint32_t tag, int slot, const Address& source, uint8_t sequence,
                 std::span<const uint8_t> payload, bool& wasEmpty);

  mutable std::mutex m_;
  std::array<ReceivedFrame, kEntries> ring_{};
  size_t head_ = 0;  // oldest
  size_t count_ = 0;
  std::atomic<uint64_t> fullDrops_{0};
};

}  // namespace txfile
