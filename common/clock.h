#pragma once
// The core's clock. Production code uses SteadyClock; tests use ManualClock so that a
// 20-second host wait or a 50-second search runs in microseconds.

#include <atomic>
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

// Starts at an arbitrary fixed point and moves only when told; safe to read from any thread.
class ManualClock final : public Clock {
 public:
  TimePoint now() const override { return TimePoint(Millis(ms_.load())); }
  void advance(Millis d) { ms_ += d.count(); }
  void set(Millis sinceStart) { ms_ = sinceStart.count(); }

 private:
  std::atomic<long long> ms_{1'000'000};
};

}  // namespace txfile
