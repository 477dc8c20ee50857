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

}  // namespace txfile
