#pragma once
// The metrics file's text, in the Prometheus text format that node_exporter's textfile
// collector reads: made from a snapshot of the gateway's values, so that it is tested without
// a file or a running gateway. Every name, type and help text is in the tables of
// metrics_text.cpp, in the order of the file; docs/monitoring.md lists them for the dashboards
// that depend on them.
//
// Counters end in _total, times are in seconds (timestamps in seconds since the epoch), every
// family has its # HELP and # TYPE, and no sample carries a timestamp: the collector stamps
// them when it reads the file. A station's samples carry the labels slot, station and port,
// unique per station even when two station lines carry the same number.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/local_time.h"
#include "host/host_counters.h"
#include "link/station_status.h"

namespace txfile {

// How long the host took to answer the requests it answered: from the hand-over (file written,
// 0x500 posted) to the reply taken. The bounds tell a host that answers in 0.2 s from one that
// takes 15 s, and end at the 20 s after which a request counts as unanswered instead.
class AnswerTimes {
 public:
  static constexpr std::array<double, 10> kBounds{0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 15, 20};

  void observe(double seconds);

  // Answers of at most kBounds[k] seconds, k = kBounds.size() for all of them (+Inf).
  uint64_t cumulative(size_t k) const;
  uint64_t count() const { return count_; }
  double sum() const { return sum_; }

 private:
  std::array<uint64_t, kBounds.size() + 1> buckets_{};  // the last one past every bound
  uint64_t count_ = 0;
  double sum_ = 0;
};

struct MetricsSnapshot {
  std::vector<StationStatus> stations;  // one per configured station, in slot order
  uint64_t handsetsOn = 0;              // registered handsets heard since start-up
  uint64_t waitersLoggedIn = 0;         // handsets whose waiter the device list shows
  uint64_t requestsHanded = 0;          // requests handed to the host
  HostCounters host;                    // replies taken, dropped; requests unanswered
  AnswerTimes answerTimes;
  uint64_t downloadsStarted = 0;
  uint64_t downloadsFinished = 0;
  uint64_t linkTestsStarted = 0;
  uint64_t linkTestsFinished = 0;
  WallTime startTime{};
  std::string version;
};

std::string metricsText(const MetricsSnapshot& snapshot);

}  // namespace txfile
