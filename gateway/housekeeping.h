#pragma once
// The housekeeping timer (timer 5), armed only while something waits to age: it fires when
// the earliest entry of the request slots or the duplicate filter reaches its age, and stays
// stopped while nothing is held, so an idle gateway sleeps. Each part keeps its own age (a
// request slot 50 s, a filter entry 10 s after its handset's last frame); a partial station
// frame ages on its port's monitor instead, whose wait ends at its time. User-interface
// thread.

#include <array>

#include "common/ageing.h"
#include "common/clock.h"
#include "common/timers.h"

namespace txfile {

class Housekeeping {
 public:
  static constexpr int kMaxParts = 4;

  // Both must outlive this object.
  Housekeeping(TimerService& timers, const Clock& clock);
  Housekeeping(const Housekeeping&) = delete;
  Housekeeping& operator=(const Housekeeping&) = delete;

  // Aged in the order added (the request slots before the duplicate filter); must outlive
  // this object.
  void add(Ageing& part);

  // After every event that may have given something an age, or taken it: arms the timer for
  // the earliest, or stops it.
  void rearm();
  // The timer expired: everything due is aged, then the timer is armed again.
  void expired();
  // Stops the timer for good (shutdown).
  void stop();

  // When the timer is due to fire; TimePoint::max() while it is stopped.
  TimePoint armedFor() const { return armedFor_; }

 private:
  TimerService& timers_;
  const Clock& clock_;
  std::array<Ageing*, kMaxParts> parts_{};
  int count_ = 0;
  TimePoint armedFor_ = TimePoint::max();
  bool stopped_ = false;
};

}  // namespace txfile
