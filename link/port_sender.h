#pragma once
// What a serial port's monitor thread runs besides its receiver: the station's sender, which
// writes the queued frames through the monitor at their times.

#include "common/clock.h"
#include "link/port_receiver.h"

namespace txfile {

class PortSender {
 public:
  virtual ~PortSender() = default;
  // Monitor thread: writes what is due now through `port` (at once, on this thread) and says
  // when it next needs to run; TimePoint::max() until the port is woken.
  virtual TimePoint sendDue(MonitorWriter& port) = 0;
};

}  // namespace txfile
