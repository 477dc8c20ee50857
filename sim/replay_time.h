#pragma once
// When a replay plays what the capture holds: its times, faster by a factor, except where the
// gateway under test keeps time itself. The gateway forgets a handset's last frame number 10 s
// after its last frame, gives up on the host after 20 s and drops a request whose frames stop
// coming after 50 s; a pause at the site that lasted past one of these lasts past it in the
// replay too, so that the gateway forgets (or waits) as it did at the site. Pauses that did not
// reach one of them are only shortened, so none reaches it in the replay either.

#include <cstdint>
#include <vector>

namespace txfile::sim {

// The gateway's ageing times, in seconds.
inline constexpr double kAgeingTimes[] = {10, 20, 50};
// How far past an ageing time a pause that crossed it is kept at least (less when the pause
// itself was shorter), against the slack of the gateway's housekeeping tick.
inline constexpr double kAgeingMargin = 1.0;

// For times in nanoseconds, in order (equal ones allowed): seconds from the first, divided by
// `speed` (1 or more), except that two times at least an ageing time T apart stay at least
// min(their distance, T + kAgeingMargin) apart. No distance ever grows.
std::vector<double> replayTimes(const std::vector<uint64_t>& ns, double speed);

}  // namespace txfile::sim
