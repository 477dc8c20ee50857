#pragma once
// The capture's packets on their way from the threads that see them (the ports' monitors, the
// user-interface thread) to the one thread that writes them out: a bounded ring of records of
// any size up to its capacity.
//
// A producer reserves room by moving the ring's tail on with one compare-and-swap, copies its
// packet in and marks it whole; it takes no lock, never allocates, never calls the system and
// never waits for the writer or for another producer. A packet that finds no room is lost: its
// interface's next packet that gets in carries the count in its drop count, which becomes the
// packet's epb_dropcount. The writer sleeps while the ring is empty; a producer that finds it
// asleep only notes that it must be woken, and the wake-up (a system call) is made by
// publish(), which a port's monitor calls once its answers are written and other producers
// call at once. Once woken, the writer lets packets gather for kGathering, or until the ring
// is a quarter full, before it takes them: a packet waits at most that long plus a write
// before it is in the file, and light traffic wakes the writer a few times a second.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "watch/pcapng_blocks.h"

namespace txfile::watch {

// One packet as the writer takes it out. The views stay valid until take()'s callback returns.
struct CaptureRecord {
  uint32_t interfaceId = 0;
  Direction direction = Direction::kInbound;
  uint64_t timestampNs = 0;
  uint64_t dropCount = 0;       // packets of this interface lost just before this one
  uint32_t originalLength = 0;  // the packet's length; `data` holds fewer when it was cut
  bool siteFile = false;        // kept for the head of every later capture file
  std::string_view data;
  std::string_view comment;
};

class CaptureRing {
 public:
  static constexpr uint32_t kMaxInterfaces = 16;
  // A longer packet keeps its first bytes (Wireshark reads no longer packet of these link
  // types); its original length says how long it was.
  static constexpr size_t kMaxPacketBytes = 262144;
  static constexpr size_t kMaxComment = 1024;
  // How long the writer, woken from sleep, lets packets gather before it takes them.
  static constexpr std::chrono::milliseconds kGathering{50};

  // Room for `capacity` bytes of records (rounded up to 8); each record takes its packet, its
  // comment and 32 bytes, rounded up to 8.
  explicit CaptureRing(size_t capacity);
  CaptureRing(const CaptureRing&) = delete;
  CaptureRing& operator=(const CaptureRing&) = delete;

  struct Packet {
    uint32_t interfaceId = 0;  // below kMaxInterfaces
    Direction direction = Direction::kInbound;
    uint64_t timestampNs = 0;
    std::span<const uint8_t> data;
    std::string_view comment;  // cut to kMaxComment bytes
    bool siteFile = false;
  };
  // Any thread: false when the packet found no room (or after stop()) and was counted lost.
  bool push(const Packet& packet);
  // Any thread: wakes the writer when a push found it asleep.
  void publish();

  // Writer thread: waits until packets are there and hands each to `take`, oldest first, until
  // the ring is empty; false, at once, when stop() was called and nothing is left.
  template <typename Take>
  bool take(Take&& take);
  // Nothing more gets in; the writer's take() returns false once it has taken what is there.
  void stop();

  // Packets lost for want of room, in all.
  uint64_t lost() const;

 private:
  struct Header;
  char* at(uint64_t position) const;
  // The records between `from` and `to` (positions) that are whole, as the writer sees them;
  // returns where it stopped.
  uint64_t walk(uint64_t from, uint64_t to, void (*each)(void*, const CaptureRecord&),
                void* context);
  bool waitForRecords(uint64_t& from, uint64_t& to);
  // The records from `from` to `to` are taken: their room is cleared and given back.
  void release(uint64_t from, uint64_t to);

  const size_t capacity_;
  struct Free {
    void operator()(uint64_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint64_t[], Free> memory_;  // zero wherever no record is written or held
  // Positions count the bytes ever reserved: head_ is the oldest byte still held (moved by the
  // writer), tail_ the next byte to reserve (moved by the producers).
  std::atomic<uint64_t> head_{0};
  std::atomic<uint64_t> tail_{0};
  std::array<std::atomic<uint64_t>, kMaxInterfaces> pendingDrops_{};
  std::atomic<uint64_t> lost_{0};
  std::atomic<bool> stopped_{false};
  // The writer says it sleeps before it looks at the ring a last time; a producer that has put
  // a record in looks whether it sleeps. One of the two sees the other.
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> gathering_{false};  // and is woken early once a quarter is full
  std::atomic<bool> wakeWanted_{false};
  std::mutex m_;
  std::condition_variable queued_;
  bool woken_ = false;  // under m_
};

template <typename Take>
bool CaptureRing::take(Take&& take) {
  uint64_t from = 0, to = 0;
  if (!waitForRecords(from, to)) return false;
  const uint64_t reached = walk(
      from, to, [](void* context, const CaptureRecord& r) { (*static_cast<Take*>(context))(r); },
      &take);
  release(from, reached);
  return true;
}

}  // namespace txfile::watch
