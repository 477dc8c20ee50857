#pragma once
// Remembers the last data-frame sequence number of up to 80 handsets, so that a frame
// resent only because its acknowledgement was lost is acknowledged but not handled twice.
// Shared by all stations: a frame heard by two stations is handled once.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/address.h"
#include "common/ageing.h"
#include "common/clock.h"

namespace txfile {

class DuplicateFilter final : public Ageing {
 public:
  static constexpr int kEntries = 80;
  // Ten seconds without a frame from a handset free its entry.
  static constexpr Millis kLife{10000};

  struct Entry {
    bool inUse = false;
    uint8_t sequence = 0;
    TimePoint refreshed{};  // the handset's last frame
    Address address{};
  };

  // True when (from, sequence) repeats the last frame of that handset. Otherwise the
  // sequence number is remembered; a new handset takes the last free entry, or entry 0
  // when all are in use. The entry's life starts again at `now` either way.
  bool isRepeat(const Address& from, uint8_t sequence, TimePoint now);

  TimePoint nextAgeing() const override;
  // Frees the entries not refreshed for kLife.
  void age(TimePoint now) override;

  const Entry& entry(int i) const { return entries_[static_cast<size_t>(i)]; }

 private:
  std::array<Entry, kEntries> entries_{};
};

}  // namespace txfile
