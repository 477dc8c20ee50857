#pragma once
// Remembers the last data-frame sequence number of up to 80 handsets, so that a frame
// resent only because its acknowledgement was lost is acknowledged but not handled twice.
// Shared by all stations: a frame heard by two stations is handled once.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/address.h"

namespace txfile {

class DuplicateFilter {
 public:
  static constexpr int kEntries = 80;
  // Housekeeping ticks without a frame from a handset before its entry is freed.
  static constexpr uint32_t kMaxAge = 1000;

  struct Entry {
    bool inUse = false;
    uint8_t sequence = 0;
    uint32_t age = 0;
    Address address{};
  };

  // True when (from, sequence) repeats the last frame of that handset. Otherwise the
  // sequence number is remembered; a new handset takes the last free entry, or entry 0
  // when all are in use.
  bool isRepeat(const Address& from, uint8_t sequence);

  // One housekeeping tick: entries in use age, and are freed at kMaxAge.
  void age();

  const Entry& entry(int i) const { return entries_[static_cast<size_t>(i)]; }

 private:
  std::array<Entry, kEntries> entries_{};
};

}  // namespace txfile
