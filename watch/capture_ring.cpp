#include "watch/capture_ring.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace txfile::watch {

// A record: this header, the packet's bytes, the comment's, padding to 8. The state word is 0
// while the record is being written (the writer clears what it has taken) and is set, with the
// record's size, once it is whole; the writer reads no further than a record that is not whole
// yet. A record never wraps: the room left at the end of the memory, when too small, becomes a
// pad record.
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
      // Zero pages from calloc: the ring's memory becomes resident as it is first used.
      memory_(static_cast<uint64_t*>(std::calloc(capacity_ / 8, sizeof(uint64_t)))) {
  if (!memory_) throw std::bad_alloc();
}

char* CaptureRing::at(uint64_t position) const {
  return reinterpret_cast<char*>(memory_.get()) + position % capacity_;
}

bool CaptureRing::push(const Packet& p) {
  const size_t dataLength = std::min(p.data.size(), kMaxPacketBytes);
  const std::string_view comment = p.comment.substr(0, kMaxComment);
  const size_t size = roundUp8(sizeof(Header) + dataLength + comment.size());
  const uint32_t interfaceId = std::min(p.interfaceId, kMaxInterfaces - 1);

  uint64_t tail = tail_.load(std::memory_order_relaxed);
  size_t pad;
  do {
    const size_t offset = tail % capacity_;
    // A record does not wrap: the end of the memory, when too short, is padded over.
    pad = offset + size > capacity_ ? capacity_ - offset : 0;
    const uint64_t held = tail - head_.load(std::memory_order_acquire);
    if (stopped_.load(std::memory_order_relaxed) || size + pad > capacity_ - held) {
      pendingDrops_[interfaceId].fetch_add(1, std::memory_order_relaxed);
      lost_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
  } while (!tail_.compare_exchange_weak(tail, tail + pad + size));
  // A quarter full while the writer lets packets gather: it is to take them now.
  const bool filling = tail + pad + size - head_.load(std::memory_order_relaxed) > capacity_ / 4;
  // The room is this producer's alone, and zero: the writer sees nothing whole there yet.
  if (pad != 0) {
    std::atomic_ref(reinterpret_cast<Header*>(at(tail))->state)
        .store(static_cast<uint32_t>(pad) | kWhole | kPad, std::memory_order_release);
    tail += pad;
  }

  char* record = at(tail);
  Header* h = reinterpret_cast<Header*>(record);
  uint64_t drops = 0;
  if (pendingDrops_[interfaceId].load(std::memory_order_relaxed) != 0)
    drops = pendingDrops_[interfaceId].exchange(0, std::memory_order_relaxed);
  h->dataLength = static_cast<uint32_t>(dataLength);
  h->originalLength = static_cast<uint32_t>(std::min<size_t>(p.data.size(), UINT32_MAX));
  h->commentLength = static_cast<uint16_t>(comment.size());
  h->interfaceId = static_cast<uint8_t>(interfaceId);
  h->flags = static_cast<uint8_t>(static_cast<uint8_t>(p.direction) & 3) |
             (p.siteFile ? kSiteFileFlag : 0);
  h->timestampNs = p.timestampNs;
  h->dropCount = drops;
  if (dataLength != 0) std::memcpy(record + sizeof(Header), p.data.data(), dataLength);
  if (!comment.empty())
    std::memcpy(record + sizeof(Header) + dataLength, comment.data(), comment.size());
  std::atomic_ref(h->state).store(static_cast<uint32_t>(size) | kWhole, std::memory_order_release);
  // Seen by the writer as it goes to sleep, or it sees this record (both orders are total).
  if (sleeping_.load() || (filling && gathering_.load(std::memory_order_relaxed)))
    wakeWanted_.store(true, std::memory_order_relaxed);
  return true;
}

void CaptureRing::publish() {
  // One load when nothing waits: this runs at every wake-up of every port's monitor.
  if (wakeWanted_.load(std::memory_order_relaxed) && wakeWanted_.exchange(false)) {
    std::lock_guard lock(m_);
    woken_ = true;
    queued_.notify_one();
  }
}

bool CaptureRing::waitForRecords(uint64_t& from, uint64_t& to) {
  from = head_.load(std::memory_order_relaxed);
  for (bool slept = false;; slept = true) {
    to = tail_.load();
    if (from != to) {
      // Woken by the first packet after a quiet spell: what follows it is gathered for a while
      // and written with it, so that light traffic wakes the writer a few times a second, not
      // at every frame, and the monitors never wake it meanwhile.
      if (slept && !stopped_.load()) {
        gathering_.store(true);
        std::unique_lock lock(m_);
        queued_.wait_for(lock, kGathering, [this] { return woken_ || stopped_.load(); });
        woken_ = false;
        gathering_.store(false, std::memory_order_relaxed);
        to = tail_.load();
      }
      return true;
    }
    if (stopped_.load()) return false;
    sleeping_.store(true);
    if (tail_.load() == from) {
      std::unique_lock lock(m_);
      while (!woken_ && !stopped_.load() && tail_.load() == from) queued_.wait(lock);
      woken_ = false;
    }
    sleeping_.store(false, std::memory_order_relaxed);
  }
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

void CaptureRing::release(uint64_t from, uint64_t to) {
  if (to == from) {
    // The oldest record is being copied in by its producer: it is whole within microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    return;
  }
  // Zero again, so that a record reserved there later reads as not yet whole.
  for (uint64_t position = from; position < to;) {
    const size_t offset = position % capacity_;
    const size_t n = std::min<uint64_t>(to - position, capacity_ - offset);
    std::memset(at(position), 0, n);
    position += n;
  }
  head_.store(to, std::memory_order_release);
}

void CaptureRing::stop() {
  stopped_.store(true);
  std::lock_guard lock(m_);
  woken_ = true;
  queued_.notify_one();
}

uint64_t CaptureRing::lost() const {
  return lost_.load(std::memory_order_relaxed);
}

}  // namespace txfile::watch
