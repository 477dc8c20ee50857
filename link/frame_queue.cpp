/*
 * Producers fill ring entries in place under the mutex through pushEntry. Frames and captured
 * bytes may fill only kEntries entries, while port events may use the whole ring, reserve
 * included. pop copies the oldest entry out and advances head_. The wake callback fires only on an
 * empty-to-non-empty change, so the consumer must keep popping until pop returns false.
 */
#include "link/frame_queue.h"

#include <algorithm>

namespace txfile {

template <typename Fill>
bool FrameQueue::pushEntry(size_t room, Fill&& fill) {
  bool wasEmpty = false;
  {
    std::lock_guard lock(m_);
    // With 256 frames waiting, push fails here, but pushPortFailure still has the 16 reserved
    // entries.
    if (count_ >= room) {
      ++fullDrops_;
      return false;
    }
    wasEmpty = count_ == 0;
    // The index wraps over all 272 entries: with head_ 270 and count_ 5 the new entry goes to 3.
    fill(ring_[(head_ + count_) % ring_.size()]);
    ++count_;
  }
  // Called after the lock is released, so wake can post an event without holding m_.
  if (wasEmpty && wake_) wake_();
  return true;
}

bool FrameQueue::push(int slot, const Address& source, uint8_t sequence,
                      std::span<const uint8_t> payload) {
  // An oversized payload is refused without counting as a full drop.
  if (payload.size() > kMaxReceivedPayload) return false;
  return pushEntry(kEntries, [&](ReceivedFrame& e) {
    e.kind = ReceivedFrame::Kind::kFrame;
    e.slot = slot;
    e.source = source;
    e.sequence = sequence;
    e.size = static_cast<uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), e.payload.begin());
  });
}

bool FrameQueue::pushCaptured(int slot, std::span<const uint8_t> bytes, uint32_t tag) {
  if (bytes.size() > kMaxReceivedPayload) return false;
  return pushEntry(kEntries, [&](ReceivedFrame& e) {
    e.kind = ReceivedFrame::Kind::kCaptured;
    e.slot = slot;
    e.tag = tag;
    e.size = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), e.payload.begin());
  });
}

bool FrameQueue::pushPortFailure(int slot, int portNumber, PortOperation operation, int error,
                                 bool deviceLost) {
  const WallTime at = std::chrono::system_clock::now();
  return pushEntry(ring_.size(), [&](ReceivedFrame& e) {
    e.kind = ReceivedFrame::Kind::kPortFailed;
    e.slot = slot;
    e.portNumber = portNumber;
    e.operation = operation;
    e.error = error;
    e.deviceLost = deviceLost;
    e.at = at;
    e.size = 0;
  });
}

bool FrameQueue::pushPortBack(int slot, int portNumber) {
  const WallTime at = std::chrono::system_clock::now();
  return pushEntry(ring_.size(), [&](ReceivedFrame& e) {
    e.kind = ReceivedFrame::Kind::kPortBack;
    e.slot = slot;
    e.portNumber = portNumber;
    e.at = at;
    e.size = 0;
  });
}

bool FrameQueue::pop(ReceivedFrame& out) {
  std::lock_guard lock(m_);
  if (count_ == 0) return false;
  // Entries are reused in place, so fields that the entry's kind does not set keep an earlier
  // entry's values; only the fields of its kind mean anything.
  const ReceivedFrame& e = ring_[head_];
  out.kind = e.kind;
  out.slot = e.slot;
  out.source = e.source;
  out.sequence = e.sequence;
  out.tag = e.tag;
  out.portNumber = e.portNumber;
  out.operation = e.operation;
  out.error = e.error;
  out.deviceLost = e.deviceLost;
  out.at = e.at;
  out.size = e.size;
  // Only size bytes are copied; bytes of out.payload past size keep what they held.
  std::copy_n(e.payload.begin(), e.size, out.payload.begin());
  head_ = (head_ + 1) % ring_.size();
  --count_;
  return true;
}

size_t FrameQueue::waiting() const {
  std::lock_guard lock(m_);
  return count_;
}

}  // namespace txfile
