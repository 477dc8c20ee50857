#pragma once
// The core's clocks as tests drive them: time moves only when a test moves it.

#include <atomic>
#include <ctime>

#include "common/clock.h"
#include "common/wall_clock.h"

namespace txfile::testing {

// Starts at an arbitrary fixed point and moves only when told; safe to read from any thread.
class ManualClock final : public Clock {
 public:
  TimePoint now() const override { return TimePoint(Millis(ms_.load())); }
  void advance(Millis d) { ms_ += d.count(); }
  void set(Millis sinceStart) { ms_ = sinceStart.count(); }

 private:
  std::atomic<long long> ms_{1'000'000};
};

// Always the same moment; tests set it.
class FixedWallClock final : public WallClock {
 public:
  explicit FixedWallClock(std::tm tm) : tm_(tm) {}
  std::tm localNow() const override { return tm_; }
  void set(std::tm tm) { tm_ = tm; }

 private:
  std::tm tm_;
};

}  // namespace txfile::testing
