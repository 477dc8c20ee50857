#pragma once
// The three measurements of txfile-probe. Each prints its figures on standard output as
// "key value" lines (times in microseconds, rates per second) and returns the exit status:
// 0 measured, 1 the gateway failed to answer (the figures printed so far still stand). A
// gateway that leaves kGiveUpAfter frames in a row unanswered is not waited for any longer.

#include <cstdint>
#include <vector>

#include "tools/probe_lines.h"

namespace txfile::probe {

inline constexpr int kGiveUpAfter = 10;

struct ProbeOptions {
  int count = 2000;     // frames (latency) or power-on requests (poweron)
  double gapMinMs = 1;  // pause after an answer, drawn evenly from [min, max]
  double gapMaxMs = 3;
  double timeoutMs = 1000;   // for each answer
  int frameBytes = 32;       // data frames, whole frame on the wire
  int sourcesPerLine = 10;   // distinct source addresses on each line
  int handsets = 80;         // poweron: handsets 1..handsets
  double warmupSeconds = 1;  // load: not counted
  double seconds = 5;        // load: the counted window
  int window = 0;            // load: unacknowledged frames a line may have, 0 for no limit
  uint64_t seed = 1;
  uint8_t tag = 0;  // third byte of every source address (see handsetAddress)
};

// A data frame written, then its acknowledgement awaited whole, one frame at a time, the
// lines taken in turn; each frame comes from a new (source, sequence number) pair. Sources
// are B0 <line> <tag> <0..sources-1>.
int runLatency(std::vector<ProbeLine>& lines, const ProbeOptions& o);

// DCB_AP_POWERON_REQ from handsets 1..N in turn, each through line (number - 1) mod lines;
// the time from the request's last byte written to the first byte of the power-on reply
// read. Every reply is acknowledged, as a handset does.
int runPowerOn(std::vector<ProbeLine>& lines, const ProbeOptions& o);

// Every line fed with data frames as fast as it takes them, while the acknowledgements are
// read and counted. Prints "window start" and "window end" when the counted window opens
// and closes (so a caller can sample the gateway meanwhile), then the figures.
int runLoad(std::vector<ProbeLine>& lines, const ProbeOptions& o);

}  // namespace txfile::probe
