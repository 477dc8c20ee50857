#pragma once
// The command line of txfile-stations.

#include <optional>
#include <string>
#include <vector>

#include "sim/stations_sim.h"

namespace txfile::sim {

struct StationsOptions {
  std::string home;    // ends in '/'
  std::string script;  // empty: none
  Impairments impairments;
  int baud = 0;  // 0: unpaced
  bool readStdin = true;
  std::string saveTables;  // empty: tables received are printed, not saved; else ends in '/'
  // --replay: the capture files to play instead of the command language (replay_stations_app.h)
  std::vector<std::string> replayFiles;
  double speed = 1;   // --speed
  bool json = false;  // --json: the replay's report as JSON lines
};

// Parses the command line (without the program name); nullopt with *error set, or with
// *error empty when only help was asked for.
std::optional<StationsOptions> parseStationsOptions(const std::vector<std::string>& args,
                                                    std::string* error);
extern const char kStationsUsage[];

}  // namespace txfile::sim
