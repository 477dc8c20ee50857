#pragma once
// The core's clock. Production code uses SteadyClock; tests use a manual clock
// (tests/support/test_clocks.h) so that a 20-second host wait or a 50-second search runs in
// microseconds.

#include <chrono>

namespace txfile {

using TimePoint = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

// The one steady clock of the process, for parts that are not handed another.
inline const Clock& steadyClock() {
  static const SteadyClock clock;
  return clock;
}

}  // namespace txfile
