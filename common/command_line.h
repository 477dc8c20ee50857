#pragma once
// The host starts the gateway as `txfile <host window handle>`. Whoever looks after the
// restaurant may put options for watching it before the handle:
//   --metrics FILE        the metrics file for the monitoring system
//   --capture FILE        a capture of every station's bytes and of the host link
//   --capture-size MB     a new capture file after this many megabytes (1 MB = 1 000 000 bytes)
//   --capture-files N     keep only the newest N capture files
// each also as --name=VALUE; a host that passes nothing but the handle sets them through the
// environment instead (watchOptionsFromEnvironment).

#include <cstdint>
#include <string>

namespace txfile {

// Reads everything after the program's name (the arguments joined by single spaces) as one
// decimal number: leading blanks and a sign are accepted, reading stops at the first
// non-digit, and a text without leading digits gives 0. A handle is never negative and
// never wider than 64 bits, so a negative number or one too large for 64 bits also gives
// 0. 0 means there is no host: the program ends at once.
uint64_t parseHostHandle(int argc, const char* const* argv);

struct WatchOptions {
  std::string metricsPath;        // empty: no metrics file
  std::string capturePath;        // empty: no capture
  uint64_t captureSizeBytes = 0;  // 0: one capture file, without a limit
  uint32_t captureFiles = 0;      // 0: every capture file is kept
};

// What the command line asks for. `--help` and `--version` count only as the first
// argument: they can never read as a handle, while `123 --help` reads as handle 123. The
// watching options come before the handle; an argument that begins with "--" and is none of
// them, or an option without a usable value, is kBadOption with `error` saying which.
struct CommandLine {
  enum class Request { kRun, kHelp, kVersion, kNoHandle, kBadOption };
  Request request = Request::kNoHandle;
  uint64_t hostHandle = 0;  // nonzero exactly for kRun
  WatchOptions watch;
  std::string error;
};
CommandLine readCommandLine(int argc, const char* const* argv);

// Fills what the command line left empty from TXFILE_METRICS, TXFILE_CAPTURE,
// TXFILE_CAPTURE_SIZE (megabytes) and TXFILE_CAPTURE_FILES. False, with `error` naming them,
// when some are not usable; the others are taken all the same.
bool watchOptionsFromEnvironment(WatchOptions& watch, std::string& error);

}  // namespace txfile
