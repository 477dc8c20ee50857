#include "link/frame_queue.h"

#include <algorithm>

namespace txfile {

bool FrameQueue::push(int slot, const Address& source, uint8_t sequence,
                      std::span<const uint8_t> payload, bool& wasEmpty) {
  return pushEntry(false, 0, slot, source, sequence, payload, wasEmpty);
}

bool FrameQueue::pushCaptured(int slot, std::span<const uint8_t> bytes, uint32_t tag,
                              bool& wasEmpty) {
  return pushEntry(true, tag, slot, Address{}, 0, bytes, wasEmpty);
}

bool FrameQueue::pushEntry(bool captured, uint32_t tag, int slot, const Address& source,
                           uint8_t sequence, std::span<const uint8_t> payload, bool& wasEmpty) {
  wasEmpty = false;
  if (payload.size() > kMaxReceivedPayload) return false;
  std::lock_guard lock(m_);
  if (count_ == kEntries) {
    ++fullDrops_;
    return false;
  }
  wasEmpty = count_ == 0;
  ReceivedFrame& e = ring_[(head_ + count_) % kEntries];
  e.captured = captured;
  e.tag = tag;
  e.slot = slot;
  e.source = source;
  e.sequence = sequence;
  e.size = static_cast<uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), e.payload.begin());
  ++count_;
  return true;
}

bool FrameQueue::pop(ReceivedFrame& out) {
  std::lock_guard lock(m_);
  if (count_ == 0) return false;
  const ReceivedFrame& e = ring_[head_];
  out.captured = e.captured;
  out.tag = e.tag;
  out.slot = e.slot;
  out.source = e.source;
  out.sequence = e.sequence;
  out.size = e.size;
  std::copy_n(e.payload.begin(), e.size, out.payload.begin());
  head_ = (head_ + 1) % kEntries;
  --count_;
  return true;
}

size_t FrameQueue::waiting() const {
  std::lock_guard lock(m_);
  return count_;
}

}  // namespace txfile
