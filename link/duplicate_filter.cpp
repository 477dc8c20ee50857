/*
 * Keeps a fixed table of handsets' last sequence numbers. isRepeat looks up and updates it for
 * each data frame; nextAgeing and age, called through Ageing, free entries idle for kLife.
 */
#include "link/duplicate_filter.h"

#include <algorithm>

namespace txfile {

bool DuplicateFilter::isRepeat(const Address& from, uint8_t sequence, TimePoint now) {
  // Starting at 0 makes entry 0 the victim when every entry is in use; otherwise the highest free
  // index wins.
  size_t lastFree = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.inUse) {
      lastFree = i;
      continue;
    }
    if (e.address == from) {
      e.refreshed = now;
      // A known handset returns here, so a free entry seen earlier in the scan is never taken for
      // it.
      if (e.sequence == sequence) return true;
      e.sequence = sequence;
      return false;
    }
  }
  entries_[lastFree] = Entry{true, sequence, now, from};
  return false;
}

TimePoint DuplicateFilter::nextAgeing() const {
  TimePoint next = TimePoint::max();
  for (const Entry& e : entries_)
    if (e.inUse) next = std::min(next, e.refreshed + kLife);
  return next;
}

void DuplicateFilter::age(TimePoint now) {
  for (Entry& e : entries_) {
    if (e.inUse && now >= e.refreshed + kLife) e = Entry{};
  }
}

}  // namespace txfile
