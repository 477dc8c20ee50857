#include "link/duplicate_filter.h"

namespace txfile {

bool DuplicateFilter::isRepeat(const Address& from, uint8_t sequence) {
  size_t lastFree = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.inUse) {
      lastFree = i;
      continue;
    }
    if (e.address == from) {
      e.age = 0;
      if (e.sequence == sequence) return true;
      e.sequence = sequence;
      return false;
    }
  }
  entries_[lastFree] = Entry{true, sequence, 0, from};
  return false;
}

void DuplicateFilter::age() {
  for (Entry& e : entries_) {
    if (e.inUse && ++e.age >= kMaxAge) e = Entry{};
  }
}

}  // namespace txfile
