#pragma once
// The host starts the gateway as `txfile <host window handle>`.

#include <cstdint>

namespace txfile {

// Reads everything after the program's name (the arguments joined by single spaces) as one
// decimal number: leading blanks and a sign are accepted, reading stops at the first
// non-digit, and a text without leading digits gives 0. A handle is never negative and
// never wider than 64 bits, so a negative number or one too large for 64 bits also gives
// 0. 0 means there is no host: the program ends at once.
uint64_t parseHostHandle(int argc, const char* const* argv);

// What the command line asks for. `--help` and `--version` count only as the first
// argument: they can never read as a handle, while `123 --help` reads as handle 123.
struct CommandLine {
  enum class Request { kRun, kHelp, kVersion, kNoHandle };
  Request request = Request::kNoHandle;
  uint64_t hostHandle = 0;  // nonzero exactly for kRun
};
CommandLine readCommandLine(int argc, const char* const* argv);

}  // namespace txfile
