#pragma once
// Something that forgets what it holds after a fixed time without news: the duplicate filter,
// the request slots. The housekeeping timer is armed for the earliest nextAgeing() of them all
// and sleeps while nothing waits to age.

#include "common/clock.h"

namespace txfile {

class Ageing {
 public:
  virtual ~Ageing() = default;
  // When the next entry reaches its age; TimePoint::max() while nothing waits to age.
  virtual TimePoint nextAgeing() const = 0;
  // Forgets every entry that has reached its age by `now`.
  virtual void age(TimePoint now) = 0;
};

}  // namespace txfile
