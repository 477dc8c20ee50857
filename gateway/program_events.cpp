/*
 * Builds the event log's start and end lines and logs them, the end at error level only when a
 * station's port could not be opened at start-up.
 */
#include "gateway/program_events.h"

#include <unistd.h>

#include <csignal>

#include "common/event_log.h"
#include "common/program_version.h"

namespace txfile {
namespace {

std::string signalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      // Any other signal is shown by its number.
      return std::to_string(signal);
  }
}

}  // namespace

std::string startedEventText(uint64_t hostHandle, std::string_view programDir) {
  return "started: txfile " + std::string(programVersion()) + ", host window " +
         std::to_string(hostHandle) + ", program directory " + std::string(programDir) +
         ", process " + std::to_string(::getpid());
}

std::string endingEventText(const EndReason& why) {
  switch (why.cause) {
    case EndReason::Cause::kOperator:
      return "ending: closed by the operator";
    case EndReason::Cause::kSignal:
      return "ending: signal " + signalName(why.signal);
    case EndReason::Cause::kOperatorScript:
      return "ending: operator script quit";
    case EndReason::Cause::kStationNotOpened:
      return "ending: a station's port could not be opened at start-up";
  }
  // Reached only for a cause value outside the enumerators, since every named cause returns above.
  return "ending";
}

void logProgramStarted(uint64_t hostHandle, std::string_view programDir) {
  logEvent(EventLevel::kInfo, startedEventText(hostHandle, programDir));
}

void logProgramEnding(const EndReason& why) {
  logEvent(
      why.cause == EndReason::Cause::kStationNotOpened ? EventLevel::kError : EventLevel::kInfo,
      endingEventText(why));
}

}  // namespace txfile
