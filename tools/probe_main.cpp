// txfile-probe: the load generator and latency probe behind scripts/measure. It is handed
// the pseudo-terminal masters of the stations the script made (descriptors inherited, in
// slot order) and times the gateway on them from outside.

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/app_support.h"
#include "tools/probes.h"

namespace {

// Printed with every refused command line, and on its own for --help or -h.
constexpr const char* kUsage =
    "usage: txfile-probe latency|poweron|load --fd N [--fd N ...] [options]\n"
    "  latency   data frames one at a time, each acknowledgement awaited whole\n"
    "  poweron   power-on requests, the first byte of each reply timed\n"
    "  load      every line fed unpaced, acknowledgements counted\n"
    "options: --count N (frames or requests), --gap-ms MIN:MAX, --timeout-ms N,\n"
    "         --frame-bytes N, --sources N (per line), --handsets N, --warmup S, --seconds S,\n"
    "         --window N (load: unacknowledged frames per line, 0 no limit), --seed N,\n"
    "         --tag N (0-255, a byte of every source address: a new tag for every run)\n";

// The whole text must parse, so "12ms" and an empty value are refused.
bool number(const std::string& text, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  using namespace txfile::probe;
  // Never outlive the script that owns the lines.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Ignoring SIGPIPE turns a write into a line whose far side has closed into a failed write, so
  // the process is not killed.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args(argv + 1, argv + argc);
  // The measurement name must come first. With --help or -h the reason is empty, so only the usage
  // is printed.
  if (args.empty() || args[0].starts_with("-")) {
    const bool help = !args.empty() && (args[0] == "--help" || args[0] == "-h");
    return txfile::sim::refusedCommandLine("txfile-probe", help ? "" : "no measurement named",
                                           kUsage);
  }
  const std::string mode = args[0];
  args.erase(args.begin());

  ProbeOptions o;
  std::vector<int> fds;
  std::string why;
  // Called once per option with its value. Returning false refuses the command line, with why
  // carrying the reason where one is set.
  auto take = [&](const std::string& name, const std::string& value) {
    double v = 0;
    // "2" alone sets both bounds to 2, and "1:3" sets 1 and 3. A maximum below the minimum is
    // refused.
    if (name == "--gap-ms") {
      const size_t colon = value.find(':');
      double lo = 0;
      double hi = 0;
      if (!number(value.substr(0, colon), lo) ||
          (colon != std::string::npos && !number(value.substr(colon + 1), hi))) {
        why = "--gap-ms takes MIN:MAX in milliseconds";
        return false;
      }
      o.gapMinMs = lo;
      o.gapMaxMs = colon == std::string::npos ? lo : hi;
      return o.gapMaxMs >= o.gapMinMs;
    }
    // Every other option takes a non-negative number, and fractions are cut off where an integer
    // is stored.
    if (!number(value, v) || v < 0) {
      why = name + " takes a number, not \"" + value + "\"";
      return false;
    }
    // --fd may repeat, and each one adds a line in the order given.
    if (name == "--fd") fds.push_back(static_cast<int>(v));
    if (name == "--count") o.count = static_cast<int>(v);
    if (name == "--timeout-ms") o.timeoutMs = v;
    if (name == "--frame-bytes") o.frameBytes = static_cast<int>(v);
    // Sources and handsets are raised to at least 1 because the measurements use them as divisors
    // in modulo operations.
    if (name == "--sources") o.sourcesPerLine = std::max(1, static_cast<int>(v));
    if (name == "--handsets") o.handsets = std::max(1, static_cast<int>(v));
    if (name == "--warmup") o.warmupSeconds = v;
    if (name == "--seconds") o.seconds = std::max(0.1, v);
    if (name == "--seed") o.seed = static_cast<uint64_t>(v);
    if (name == "--window") o.window = static_cast<int>(v);
    if (name == "--tag") o.tag = static_cast<uint8_t>(v);
    return true;
  };
  if (!txfile::sim::readOptions(
          args, {},
          {"--fd", "--count", "--gap-ms", "--timeout-ms", "--frame-bytes", "--sources",
           "--handsets", "--warmup", "--seconds", "--seed", "--window", "--tag"},
          take, &why))
    return txfile::sim::refusedCommandLine("txfile-probe", why, kUsage);
  if (fds.empty()) return txfile::sim::refusedCommandLine("txfile-probe", "no --fd given", kUsage);
  // The range keeps the payload, the frame size less 15 bytes, between 7 and 206 bytes.
  if (o.frameBytes < 22 || o.frameBytes > 221)
    return txfile::sim::refusedCommandLine("txfile-probe", "--frame-bytes takes 22 to 221", kUsage);

  std::vector<ProbeLine> lines;
  // Each ProbeLine makes its descriptor non-blocking. An unknown measurement name is reported only
  // after all the options have been accepted.
  for (int fd : fds) lines.emplace_back(fd);
  if (mode == "latency") return runLatency(lines, o);
  if (mode == "poweron") return runPowerOn(lines, o);
  if (mode == "load") return runLoad(lines, o);
  return txfile::sim::refusedCommandLine("txfile-probe", "unknown measurement " + mode, kUsage);
}
