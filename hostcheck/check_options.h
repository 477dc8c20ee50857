#pragma once
// The command line of txfile-host-check. A host starts it as it starts the gateway, with its
// window handle as the argument; more options may come from TXFILE_HOST_CHECK_OPTIONS, since a
// host passes nothing but the handle.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostcheck/host_check.h"

namespace txfile {

inline constexpr std::string_view kOptionsVariable = "TXFILE_HOST_CHECK_OPTIONS";

struct CheckOptions {
  uint64_t hostHandle = 0;     // the argument, or --host-handle
  std::string home;            // --home; empty: TXFILE_HOME or the program's own folder
  bool json = false;           // --json
  std::string reportPath;      // --report FILE; empty: standard output
  std::vector<Exchange> only;  // --only KIND, repeated; empty: every exchange
  std::string operatorLogin;   // --operator "USER PASSWORD"
  int handset = 1;             // --handset N
  std::string loginFile;       // --login FILE
  std::string orderFile;       // --order FILE
  std::string requestFile;     // --request FILE
  bool help = false;
  bool version = false;
};

// The options in order; nullopt with *error saying why (an unknown option, a missing or bad
// value, no handle or two). --help and --version need no handle.
std::optional<CheckOptions> parseCheckOptions(const std::vector<std::string>& args,
                                              std::string* error);

// The words of TXFILE_HOST_CHECK_OPTIONS: split at blanks; a word in double quotes may hold
// blanks ("--operator \"admin 8888\"").
std::vector<std::string> optionWords(std::string_view text);

extern const char kCheckUsage[];

}  // namespace txfile
