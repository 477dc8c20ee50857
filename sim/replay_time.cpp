#include "sim/replay_time.h"

#include <algorithm>
#include <iterator>

namespace txfile::sim {

std::vector<double> replayTimes(const std::vector<uint64_t>& ns, double speed) {
  std::vector<double> out(ns.size());
  if (ns.empty()) return out;
  auto seconds = [&](size_t i) { return static_cast<double>(ns[i] - ns[0]) / 1e9; };
  // For each ageing time, the latest earlier time at least that far back: holding the distance
  // to it holds the distance to every earlier one, since the replay's times only grow.
  size_t behind[std::size(kAgeingTimes)] = {};
  for (size_t i = 1; i < ns.size(); ++i) {
    const double t = seconds(i);
    double at = out[i - 1] + (t - seconds(i - 1)) / speed;
    for (size_t k = 0; k < std::size(kAgeingTimes); ++k) {
      const double ageing = kAgeingTimes[k];
      while (behind[k] + 1 < i && t - seconds(behind[k] + 1) >= ageing) ++behind[k];
      const double gap = t - seconds(behind[k]);
      if (gap >= ageing) at = std::max(at, out[behind[k]] + std::min(gap, ageing + kAgeingMargin));
    }
    out[i] = at;
  }
  return out;
}

}  // namespace txfile::sim
