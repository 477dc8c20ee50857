#pragma once
// txfile-stations --replay FILE...: reads the capture, lays out the program directory from it
// (replay_home.h), opens one pseudo-terminal per captured station linked as TXT/COM<port>,
// waits until the gateway under test holds them all, plays the station side (replay_stations.h)
// and the operator's actions, and at the end says what the gateway sent differently from the
// capture. Exit status: 0 nothing differs, 1 something does, 2 the replay could not be made
// (an unreadable capture, a directory it may not use) or was interrupted.

#include <ostream>

#include "sim/stations_options.h"

namespace txfile::sim {

inline constexpr int kReplayNoDifference = 0;
inline constexpr int kReplayDifferences = 1;
inline constexpr int kReplayFailed = 2;

// `stopFd` becomes readable when the program is asked to end.
int runStationsReplay(const StationsOptions& options, int stopFd, std::ostream& out,
                      std::ostream& err);

}  // namespace txfile::sim
