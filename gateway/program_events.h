#pragma once
// The program's start and end in the event log, so that whoever reads the journal sees when
// the gateway served and why it stopped:
//   started: txfile 1.4.0, host window 123, program directory /srv/txfile/, process 4242
//   ending: signal SIGTERM

#include <cstdint>
#include <string>
#include <string_view>

namespace txfile {

// Why the program ends.
struct EndReason {
  enum class Cause : uint8_t {
    kOperator,          // a person closed the main window and answered 确定
    kSignal,            // SIGTERM, SIGINT or SIGHUP (a logout, the service manager, a terminal)
    kOperatorScript,    // the scripted operator's quit
    kStationNotOpened,  // a station's port could not be opened at start-up
  };
  Cause cause = Cause::kOperator;
  int signal = 0;  // for kSignal

  static EndReason bySignal(int signal) { return {Cause::kSignal, signal}; }
};

// "started: txfile <version>, host window <handle>, program directory <dir>, process <pid>".
std::string startedEventText(uint64_t hostHandle, std::string_view programDir);
// "ending: closed by the operator", "ending: signal SIGTERM", ...
std::string endingEventText(const EndReason& why);

// Info, once the stations' ports are held.
void logProgramStarted(uint64_t hostHandle, std::string_view programDir);
// Info, or an error when start-up failed.
void logProgramEnding(const EndReason& why);

}  // namespace txfile
