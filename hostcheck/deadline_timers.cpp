/*
 * Keeps the armed timers unordered and scans them for the earliest deadline. Starting an id
 * replaces its earlier timer. A fired timer is re-armed from its old deadline, not from now, so
 * its period does not drift with loop delay.
 */
#include "hostcheck/deadline_timers.h"

#include <algorithm>

namespace txfile {

void DeadlineTimers::start(int id, int periodMs) {
  stop(id);
  const Millis period(std::max(periodMs, 0));
  armed_.push_back({id, period, clock_.now() + period});
}

void DeadlineTimers::stop(int id) {
  std::erase_if(armed_, [id](const Armed& a) { return a.id == id; });
}

std::optional<TimePoint> DeadlineTimers::nextDeadline() const {
  std::optional<TimePoint> next;
  for (const Armed& a : armed_)
    if (!next || a.deadline < *next) next = a.deadline;
  return next;
}

std::optional<int> DeadlineTimers::takeDue() {
  auto due = std::min_element(armed_.begin(), armed_.end(), [](const Armed& a, const Armed& b) {
    return a.deadline < b.deadline;
  });
  if (due == armed_.end() || due->deadline > clock_.now()) return std::nullopt;
  // A zero period steps the deadline by 1 ms, so it still moves forward.
  due->deadline += std::max(due->period, Millis(1));
  return due->id;
}

}  // namespace txfile
