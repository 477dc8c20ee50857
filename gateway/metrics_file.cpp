/*
 * Writes the metrics text whole to its path, and repeats that on a timer: start() writes once and
 * starts the timer only on success, write() rewrites while started and logs failures once per run
 * of them, and stop() ends both.
 */
#include "gateway/metrics_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "common/event_log.h"
#include "common/file_report.h"
#include "common/whole_file.h"

namespace txfile {

int writeMetricsFile(const std::string& path, std::string_view text) {
  // Nobody needs it after a crash: the next write replaces it within 15 s.
  WholeFile file(path, 0644, Sync::kNone);
  if (const int error = file.create(); error != 0) return error;
  // Readable by the collector's user even under a umask of 077.
  if (::chmod(file.newPath().c_str(), 0644) != 0) return errno;
  if (const int error = file.write(text); error != 0) return error;
  return file.commit();
}

MetricsFile::MetricsFile(std::string path, TimerService& timers)
    : path_(std::move(path)), timers_(timers) {}

int MetricsFile::start(std::string_view text) {
  if (path_.empty() || writing_) return 0;
  if (const int error = writeMetricsFile(path_, text); error != 0) return error;
  writing_ = true;
  timers_.start(kMetricsTimer, kPeriodMs);
  return 0;
}

void MetricsFile::write(std::string_view text) {
  if (!writing_) return;
  const int error = writeMetricsFile(path_, text);
  if (error != 0 && !failing_)
    logEvent(EventLevel::kWarning, "metrics file " + path_ + " not written: " +
                                       systemReason(error) + "; it keeps its last values");
  else if (error == 0 && failing_)
    logEvent(EventLevel::kInfo, "metrics file " + path_ + " written again");
  // Kept for the next call, so a failure is logged only on the first of a run, and a success only
  // after failures.
  failing_ = error != 0;
}

void MetricsFile::stop() {
  if (!writing_) return;
  writing_ = false;
  timers_.stop(kMetricsTimer);
}

}  // namespace txfile
