#include "watch/capture_ring.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace txfile::watch {

// A record: this header, the packet's bytes, the comment's, padding to 8. The state word is
// written 0 under the lock when the record is reserved and set, with its size, once the record
// is whole; the writer reads no further than a record that is not whole yet. A record never
// wraps: the room left at the end of the memory, when too small, becomes a pad record.
struct CaptureRing::Header {
  uint32_t state;  // size in bytes | kWhole | kPad
  uint32_t dataLength;
  uint32_t originalLength;
  uint16_t commentLength;
  uint8_t interfaceId;
  uint8_t flags;  // direction (bits 0-1), site file (bit 2)
  uint64_t timestampNs;
  uint64_t dropCount;
};

namespace {

constexpr uint32_t kWhole = 0x80000000u;
constexpr uint32_t kPad = 0x40000000u;
constexpr uint32_t kSizeMask = 0x3FFFFFFFu;
constexpr uint8_t kSiteFileFlag = 4;

constexpr size_t roundUp8(size_t n) {
  return (n + 7) & ~size_t{7};
}

}  // namespace

CaptureRing::CaptureRing(size_t capacity)
    : capacity_(roundUp8(std::max(capacity, sizeof(Header)))),
      memory_(new uint64_t[capacity_ / 8]) {}

bool CaptureRing::push(const Packet& p) {
  const size_t dataLength = std::min(p.data.size(), kMaxPacketBytes);
  const std::string_view comment = p.comment.substr(0, kMaxComment);
  const size_t size = roundUp8(sizeof(Header) + dataLength + comment.size());
  const uint32_t interfaceId = std::min(p.interfaceId, kMaxInterfaces - 1);

  char* at = nullptr;
  uint64_t drops = 0;
  {
    std::lock_guard lock(m_);
    const size_t offset = tail_ % capacity_;
    // A record does not wrap: the end of the memory, when too short, is padded over.
    const size_t pad = offset + size > capacity_ ? capacity_ - offset : 0;
    if (stopped_ || size + pad > capacity_ - (tail_ - head_)) {
      ++pendingDrops_[interfaceId];
      ++lost_;
      return false;
    }
    char* base = reinterpret_cast<char*>(memory_.get());
    if (pad != 0) {
      std::atomic_ref(reinterpret_cast<Header*>(base + offset)->state)
          .store(static_cast<uint32_t>(pad) | kWhole | kPad, std::memory_order_release);
      tail_ += pad;
    }
    at = base + tail_ % capacity_;
    std::atomic_ref(reinterpret_cast<Header*>(at)->state).store(0, std::memory_order_relaxed);
    tail_ += size;
    drops = pendingDrops_[interfaceId];
    pendingDrops_[interfaceId] = 0;
    if (sleeping_) wakeWanted_.store(true, std::memory_order_relaxed);
  }

  Header* h = reinterpret_cast<Header*>(at);
  h->dataLength = static_cast<uint32_t>(dataLength);
  h->originalLength = static_cast<uint32_t>(std::min<size_t>(p.data.size(), UINT32_MAX));
  h->commentLength = static_cast<uint16_t>(comment.size());
  h->interfaceId = static_cast<uint8_t>(interfaceId);
  h->flags = static_cast<uint8_t>(static_cast<uint8_t>(p.direction) & 3) |
             (p.siteFile ? kSiteFileFlag : 0);
  h->timestampNs = p.timestampNs;
  h->dropCount = drops;
  if (dataLength != 0) std::memcpy(at + sizeof(Header), p.data.data(), dataLength);
  if (!comment.empty())
    std::memcpy(at + sizeof(Header) + dataLength, comment.data(), comment.size());
  std::atomic_ref(h->state).store(static_cast<uint32_t>(size) | kWhole, std::memory_order_release);
  return true;
}

void CaptureRing::publish() {
  // One load when nothing waits: this runs at every wake-up of every port's monitor.
  if (wakeWanted_.load(std::memory_order_relaxed) && wakeWanted_.exchange(false)) {
    // Under the lock, so that the wake-up cannot fall between the writer's look at the ring
    // and its wait.
    std::lock_guard lock(m_);
    queued_.notify_one();
  }
}

bool CaptureRing::waitForRecords(uint64_t& from, uint64_t& to) {
  std::unique_lock lock(m_);
  while (head_ == tail_ && !stopped_) {
    sleeping_ = true;
    queued_.wait(lock);
    sleeping_ = false;
  }
  if (head_ == tail_) return false;
  from = head_;
  to = tail_;
  return true;
}

uint64_t CaptureRing::walk(uint64_t from, uint64_t to, void (*each)(void*, const CaptureRecord&),
                           void* context) {
  const char* base = reinterpret_cast<const char*>(memory_.get());
  uint64_t at = from;
  while (at < to) {
    const Header* h = reinterpret_cast<const Header*>(base + at % capacity_);
    const uint32_t state =
        std::atomic_ref(const_cast<Header*>(h)->state).load(std::memory_order_acquire);
    if (!(state & kWhole)) break;  // still being copied in
    if (!(state & kPad)) {
      const char* data = reinterpret_cast<const char*>(h + 1);
      CaptureRecord r;
      r.interfaceId = h->interfaceId;
      r.direction = static_cast<Direction>(h->flags & 3);
      r.timestampNs = h->timestampNs;
      r.dropCount = h->dropCount;
      r.originalLength = h->originalLength;
      r.siteFile = (h->flags & kSiteFileFlag) != 0;
      r.data = std::string_view(data, h->dataLength);
      r.comment = std::string_view(data + h->dataLength, h->commentLength);
      each(context, r);
    }
    at += state & kSizeMask;
  }
  return at;
}

void CaptureRing::release(uint64_t to) {
  {
    std::lock_guard lock(m_);
    if (to != head_) {
      head_ = to;
      return;
    }
  }
  // The oldest record is being copied in by a producer that holds no lock: it is whole
  // within microseconds.
  std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void CaptureRing::stop() {
  std::lock_guard lock(m_);
  stopped_ = true;
  queued_.notify_one();
}

uint64_t CaptureRing::lost() const {
  std::lock_guard lock(m_);
  return lost_;
}

}  // namespace txfile::watch
