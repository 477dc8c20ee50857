#pragma once
// txfile-host as a program: binds its window under its own process id, starts the gateway
// with that handle, answers the gateway's 0x500 messages from the exchange directory and
// ends when the gateway ends.

#include <optional>
#include <string>
#include <vector>

namespace txfile::sim {

struct HostOptions {
  std::string home;     // ends in '/'
  std::string gateway;  // the gateway program
  bool silent = false;  // reads and reports everything, answers nothing
  int delayMs = 0;      // answers this much later
  bool refuseOrders = false;
  bool commands = false;  // reads commands from standard input (kHostUsage)
  std::string initHome;   // lay out this directory and end
  std::vector<std::string> replayFiles;  // --replay: answer as the capture's host did
};

// nullopt with *error set, or with *error empty when only help was asked for.
std::optional<HostOptions> parseHostOptions(const std::vector<std::string>& args,
                                            std::string* error);
extern const char kHostUsage[];

// main() of txfile-host.
int hostMain(int argc, char** argv);

}  // namespace txfile::sim
