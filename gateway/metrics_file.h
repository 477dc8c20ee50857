#pragma once
// The metrics file (--metrics FILE): the text of metrics_text.h, written whole (beside its name,
// then renamed over it), so that node_exporter's collector never reads half a file, and with
// mode 0644 whatever the umask, since the collector runs as another user. It is written first
// once the ports are held (a gateway that fails to take them leaves the running one's file
// alone), then every 15 s on the metrics timer, which runs only while the file is written, and
// a last time at exit. User-interface thread.

#include <string>
#include <string_view>

#include "common/timers.h"

namespace txfile {

class MetricsFile {
 public:
  static constexpr int kPeriodMs = 15000;

  // `timers` must outlive this object.
  MetricsFile(std::string path, TimerService& timers);
  MetricsFile(const MetricsFile&) = delete;
  MetricsFile& operator=(const MetricsFile&) = delete;

  const std::string& path() const { return path_; }
  // From a good start() to stop().
  bool writing() const { return writing_; }

  // The first file: 0, and the timer runs; or the system's reason (errno), and nothing more is
  // written (the caller shows its box). Nothing, and 0, without a path.
  int start(std::string_view text);
  // On the timer and at exit: `text` over the file. A write that fails is said once in the
  // event log, until one succeeds again; the file keeps its last good text meanwhile.
  void write(std::string_view text);
  // Stops the timer; nothing more is written.
  void stop();

 private:
  const std::string path_;
  TimerService& timers_;
  bool writing_ = false;
  bool failing_ = false;
};

// Writes `text` whole over `path` with mode 0644. 0 or errno.
int writeMetricsFile(const std::string& path, std::string_view text);

}  // namespace txfile
