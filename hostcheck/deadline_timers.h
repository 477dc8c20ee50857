#pragma once
// Timers keyed by number, each with its deadline on a clock: the timer service of a program
// that runs its own poll() loop. The loop sleeps until nextDeadline() and then fires what is
// due one timer at a time; a test drives the same timers with a manual clock.

#include <optional>
#include <vector>

#include "common/clock.h"
#include "common/timers.h"

namespace txfile {

class DeadlineTimers final : public TimerService {
 public:
  // `clock` must outlive the timers.
  explicit DeadlineTimers(const Clock& clock) : clock_(clock) {}

  // TimerService: the deadline is a period from now, and a timer repeats until stopped.
  void start(int id, int periodMs) override;
  void stop(int id) override;

  // The earliest deadline of a running timer; nullopt when none runs.
  std::optional<TimePoint> nextDeadline() const;
  // The running timer whose deadline has come by now, the earliest first, armed again a period
  // after that deadline; nullopt when none is due. Taken one at a time, since what a timer
  // does may stop or restart the others.
  std::optional<int> takeDue();

 private:
  struct Armed {
    int id;
    Millis period;
    TimePoint deadline;
  };

  const Clock& clock_;
  std::vector<Armed> armed_;
};

}  // namespace txfile
