/*
 * Keeps one timer set to the earliest nextAgeing() of the parts added, and stops it when none has
 * a time.
 */
#include "gateway/housekeeping.h"

#include <algorithm>
#include <climits>

namespace txfile {

Housekeeping::Housekeeping(TimerService& timers, const Clock& clock)
    : timers_(timers), clock_(clock) {}

void Housekeeping::add(Ageing& part) {
  // Parts beyond kMaxParts are dropped without notice.
  if (count_ < kMaxParts) parts_[static_cast<size_t>(count_++)] = &part;
}

void Housekeeping::rearm() {
  if (stopped_) return;
  TimePoint due = TimePoint::max();
  for (int i = 0; i < count_; ++i)
    due = std::min(due, parts_[static_cast<size_t>(i)]->nextAgeing());
  // When the due time is unchanged, the running timer is left as it is.
  if (due == armedFor_) return;
  armedFor_ = due;
  if (due == TimePoint::max()) {
    timers_.stop(kHousekeepingTimer);
    return;
  }
  const auto ms = std::chrono::ceil<Millis>(due - clock_.now()).count();
  // The wait is rounded up to whole milliseconds and clamped, so a due time already past gives 1
  // ms, never zero or less.
  timers_.start(kHousekeepingTimer, static_cast<int>(std::clamp<long long>(ms, 1, INT_MAX)));
}

void Housekeeping::expired() {
  const TimePoint now = clock_.now();
  for (int i = 0; i < count_; ++i) parts_[static_cast<size_t>(i)]->age(now);
  // The timer repeats with its old period: whatever comes next, it is set again.
  armedFor_ = TimePoint{};
  rearm();
}

void Housekeeping::stop() {
  stopped_ = true;
  armedFor_ = TimePoint::max();
  timers_.stop(kHousekeepingTimer);
}

}  // namespace txfile
