#pragma once
// Local date and time, for the power-on reply and the version stamp.

#include <ctime>

namespace txfile {

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::tm localNow() const = 0;
};

class SystemWallClock final : public WallClock {
 public:
  std::tm localNow() const override {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
  }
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

}  // namespace txfile
