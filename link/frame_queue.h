#pragma once
// The one way from the ports' monitors to the user-interface thread: the data frames they
// have framed and acknowledged, the bytes a channel setting took off the line, and the
// failures of their ports, in arrival order across all ports. A fixed ring of fixed-size
// entries under one lock; nothing is allocated after construction, and a monitor never waits
// for the user-interface thread, only for the lock. The consumer is woken when something
// arrives in an empty queue.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "common/address.h"
#include "common/local_time.h"
#include "link/port_receiver.h"
#include "link/station_frame.h"

namespace txfile {

struct ReceivedFrame {
  enum class Kind : uint8_t {
    kFrame,       // a data frame for us: source, sequence and payload
    kCaptured,    // bytes the channel setting took off the line before framing, with its tag
    kPortFailed,  // the port of `slot` failed: operation, error, and whether its device went
    kPortBack,    // the lost device of `slot` is served again
  };
  Kind kind = Kind::kFrame;
  int slot = 0;
  Address source{};
  uint8_t sequence = 0;
  uint32_t tag = 0;
  int portNumber = 0;
  PortOperation operation = PortOperation::kRead;
  int error = 0;
  bool deviceLost = false;
  WallTime at{};     // port events: when the monitor met them
  uint8_t size = 0;  // payload bytes
  std::array<uint8_t, kMaxReceivedPayload> payload{};

  std::span<const uint8_t> message() const { return {payload.data(), size}; }
};

class FrameQueue {
 public:
  // Frames and captured bytes take at most this many entries; the rest of the ring is kept
  // for the ports' failures and returns, so that neither a box about a port nor the news that
  // it is back is lost behind a full queue (a busy station is never shown lost).
  static constexpr size_t kEntries = 256;
  static constexpr size_t kFailureReserve = 16;

  // `wake` (may be empty) is called, outside the lock, by the thread whose entry went into an
  // empty queue; it must not wait for the consumer.
  explicit FrameQueue(std::function<void()> wake = {}) : wake_(std::move(wake)) {}
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Any thread. False, and counted, when there is no room.
  bool push(int slot, const Address& source, uint8_t sequence, std::span<const uint8_t> payload);
  bool pushCaptured(int slot, std::span<const uint8_t> bytes, uint32_t tag);
  bool pushPortFailure(int slot, int portNumber, PortOperation operation, int error,
                       bool deviceLost);
  bool pushPortBack(int slot, int portNumber);
  // The consumer: takes the oldest entry into `out`; false when none waits.
  bool pop(ReceivedFrame& out);

  size_t waiting() const;
  // Wakes the consumer as an entry into an empty queue would (for entries it left behind).
  void wakeConsumer() const {
    if (wake_) wake_();
  }
  uint64_t fullDrops() const { return fullDrops_.load(); }

 private:
  // Fills the next entry under the lock when `room` allows; wakes the consumer afterwards.
  template <typename Fill>
  bool pushEntry(size_t room, Fill&& fill);

  const std::function<void()> wake_;
  mutable std::mutex m_;
  std::array<ReceivedFrame, kEntries + kFailureReserve> ring_{};
  size_t head_ = 0;  // oldest
  size_t count_ = 0;
  std::atomic<uint64_t> fullDrops_{0};
};

}  // namespace txfile
