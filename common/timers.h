#pragma once
// Timers of the user-interface thread, keyed by their numbers. The shell maps them onto
// Qt timers and calls the core back on expiry; tests fire them by hand.

namespace txfile {

enum TimerId : int {
  kTestRoundTimer = 2,     // 3000 ms: a test frame's confirmation is overdue
  kLinkTestTimer = 3,      // 2000 ms: link-test tick
  kHostWaitTimer = 4,      // 20000 ms: the host's reply is overdue
  kHousekeepingTimer = 5,  // armed only while something waits to age, for the earliest
  kChannelTimer = 10,      // 5000 ms: the station's channel echo is overdue
  kDownloadTimer = 11,     // the download engine's next deadline (armed for it alone)
  kMetricsTimer = 12,      // 15000 ms: the metrics file is written again; runs only with it
};

class TimerService {
 public:
  virtual ~TimerService() = default;
  // (Re)starts timer `id` with the period; it repeats until stopped.
  virtual void start(int id, int periodMs) = 0;
  virtual void stop(int id) = 0;
};

}  // namespace txfile
