/*
 * Finds the processes holding locked serial devices, judges each one, and sends SIGTERM only to
 * those judged to be this program's gateways left by their host. takeOverPorts() pins each
 * holder's process, reads it into a PortHolder with holderOf(), passes it to judgeHolder(), writes
 * a trace line and, unless the holder let go, an event line. It then signals those endsHolder()
 * accepts and waits for them under one shared deadline. The text functions build those lines from
 * a holder and its judgement.
 */
#include "gateway/orphan_takeover.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>

#include "common/command_line.h"
#include "common/event_log.h"
#include "common/file_report.h"
#include "common/symbolic_link.h"
#include "common/trace.h"
#include "host/window_socket.h"
#include "host/window_texts.h"
#include "link/device_holders.h"

namespace txfile {
namespace {

constexpr std::string_view kProgramName = "txfile";

// An upgraded package replaces the executable of a gateway that runs: /proc then names it
// with " (deleted)" after its path.
std::string withoutDeleted(std::string path) {
  constexpr std::string_view kDeleted = " (deleted)";
  // The size check keeps a path that is nothing but the suffix; "/opt/txfile/bin/txfile (deleted)"
  // becomes "/opt/txfile/bin/txfile".
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted))
    path.resize(path.size() - kDeleted.size());
  return path;
}

std::string baseName(const std::string& path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
  return path.substr(path.rfind('/') + 1);
}

PortHolder holderOf(const PinnedProcess& process, const std::vector<std::string>& ports) {
  PortHolder h;
  h.pid = process.pid();
  h.name = process.name();
  h.command = commandText(process.commandLine(), h.name);
  h.executable = process.executable();
  h.users = process.userIds();
  h.held = devicesHeldBy(process.procDirectory(), ports);
  h.hostHandle = gatewayHostHandle(process.arguments());
  return h;
}

std::string executableText(const PortHolder& h) {
  return h.executable.empty() ? "unreadable" : h.executable;
}

std::string traceText(const PortHolder& h, const HolderJudgement& j) {
  std::string text = "takeover: process " + std::to_string(h.pid) + ": executable " +
                     executableText(h) + ", user " +
                     (h.users ? std::to_string(h.users->real) : "unknown") + ", holds";
  for (const std::string& port : h.held) text += " " + port;
  if (h.held.empty()) text += " no port now";
  text += ", host window " + std::to_string(h.hostHandle);
  // Only kHostGone comes from connect() refusing, so the refusal's reason is shown without a
  // stored error.
  if (j.verdict == HolderVerdict::kHostGone)
    text += " (connect(): " + systemReason(ECONNREFUSED) + ")";
  if (j.verdict == HolderVerdict::kHostAlive) text += " (connect(): bound)";
  return text;
}

}  // namespace

uint64_t gatewayHostHandle(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  // The pointers point into args, which outlives argv here, so the strings stay valid while
  // readCommandLine parses them.
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  const CommandLine line = readCommandLine(static_cast<int>(argv.size()), argv.data());
  // Only a run request names a host window; any other request parsed from the line gives 0.
  return line.request == CommandLine::Request::kRun ? line.hostHandle : 0;
}

OwnIdentity OwnIdentity::ofThisProcess(uint64_t hostHandle) {
  OwnIdentity self;
  self.executable = ownExecutable();
  self.user = ::getuid();
  self.hostHandle = hostHandle;
  return self;
}

HolderJudgement judgeHolder(const PortHolder& holder, const OwnIdentity& self,
                            const std::function<int(uint64_t)>& probeWindow) {
  // The checks run from widest to narrowest, so probeWindow is reached only for a holder of this
  // user and executable whose handle differs from this gateway's own.
  if (holder.held.empty()) return {HolderVerdict::kLetGo};
  // Both the real and the effective id must equal this gateway's real user; ids that could not be
  // read count as another user.
  if (!holder.users || holder.users->real != self.user || holder.users->effective != self.user)
    return {HolderVerdict::kOtherUser};
  const std::string executable = withoutDeleted(holder.executable);
  // Both sides drop " (deleted)", so a gateway whose executable an upgrade replaced still matches;
  // an unreadable executable never matches.
  if (executable.empty() || executable != withoutDeleted(self.executable))
    return {holder.name == kProgramName || baseName(executable) == kProgramName
                ? HolderVerdict::kNamedTxfile
                : HolderVerdict::kNotTxfile};
  if (holder.hostHandle == 0) return {HolderVerdict::kNoHandle};
  // A handle equal to this gateway's own means the same window started both, so the holder is
  // ended without probing a window that would answer.
  if (holder.hostHandle == self.hostHandle) return {HolderVerdict::kRestartedHost};
  const int error = probeWindow(holder.hostHandle);
  if (error == 0) return {HolderVerdict::kHostAlive};
  if (error == ECONNREFUSED) return {HolderVerdict::kHostGone};
  // Any other connect() error leaves the window unknown, and the error is kept for the event line.
  return {HolderVerdict::kWindowUnknown, error};
}

bool endsHolder(HolderVerdict verdict) {
  return verdict == HolderVerdict::kHostGone || verdict == HolderVerdict::kRestartedHost;
}

std::string holderEventText(const PortHolder& holder, const HolderJudgement& judgement,
                            const OwnIdentity& self) {
  const std::string who = "process " + std::to_string(holder.pid) + " (" + holder.command + ")";
  const std::string window = windowSocketName(holder.hostHandle);
  const std::string ending = who + " holds a port: a gateway left running; ";
  const std::string alone = who + " holds a port, left alone: ";
  switch (judgement.verdict) {
    case HolderVerdict::kHostGone:
      return ending + windowGoneText(holder.hostHandle) + ": ending it with SIGTERM";
    case HolderVerdict::kRestartedHost:
      return ending + "its host's window " + window +
             " is the one that started this gateway: ending it with SIGTERM";
    case HolderVerdict::kHostAlive:
      return alone + "its host's window " + window + " is there";
    case HolderVerdict::kWindowUnknown:
      return alone + "its host's window " + window +
             " cannot be asked: " + systemReason(judgement.windowError);
    case HolderVerdict::kNoHandle:
      return alone + "its command line names no host window";
    case HolderVerdict::kNotTxfile:
      return alone + "it is not txfile (its executable is " + executableText(holder) + ")";
    case HolderVerdict::kNamedTxfile:
      return alone + "it is named txfile, but its executable is " + executableText(holder) +
             ", not " + withoutDeleted(self.executable);
    case HolderVerdict::kOtherUser:
      return alone + "it is another user's" +
             (holder.users ? " (user " + std::to_string(holder.users->real) + ")" : "");
    case HolderVerdict::kLetGo:
      break;
  }
  return who + " holds no port any more";
}

std::string endedEventText(pid_t pid, bool ended, Millis waited) {
  const std::string who = "process " + std::to_string(pid);
  if (ended)
    return who + " has ended and let go of the ports after " + std::to_string(waited.count()) +
           " ms";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", static_cast<double>(waited.count()) / 1000.0);
  return who + " has not ended within " + seconds + " of SIGTERM (is it stopped?): left alone";
}

int takeOverPorts(const std::vector<std::string>& devices, const OwnIdentity& self) {
  const std::vector<std::string> locked = lockedDevices(devices);
  // With no locked device nobody is examined and 0 is returned.
  if (locked.empty()) return 0;
  std::vector<PinnedProcess> ending;
  for (pid_t pid : deviceHolderIds(locked)) {
    // Held first: what is read next, and the signal, are of this process whatever its id does.
    std::optional<PinnedProcess> process = PinnedProcess::pin(pid);
    if (!process) continue;  // it has ended meanwhile
    const PortHolder holder = holderOf(*process, locked);
    const HolderJudgement judgement = judgeHolder(holder, self, probeWindow);
    traceLine(traceText(holder, judgement));
    if (judgement.verdict == HolderVerdict::kLetGo) continue;
    logEvent(EventLevel::kWarning, holderEventText(holder, judgement, self));
    if (!endsHolder(judgement.verdict)) continue;
    // Only a holder signalled successfully is waited for; ESRCH, a process already gone, is passed
    // over without a line.
    if (const int error = process->signal(SIGTERM); error == 0)
      ending.push_back(std::move(*process));
    else if (error != ESRCH)
      logEvent(EventLevel::kWarning, "process " + std::to_string(pid) +
                                         " could not be sent SIGTERM: " + systemReason(error) +
                                         ": left alone");
  }
  const TimePoint start = steadyClock().now();
  // One deadline for all: with two holders, if the first ends after 1200 ms the second is waited
  // for at most 3800 ms more, so the whole wait stays within kTakeoverWait.
  const TimePoint deadline = start + kTakeoverWait;
  int ended = 0;
  for (const PinnedProcess& process : ending) {
    const bool gone = process.waitForEnd(deadline);
    const Millis waited =
        gone ? std::chrono::duration_cast<Millis>(steadyClock().now() - start) : kTakeoverWait;
    logEvent(gone ? EventLevel::kInfo : EventLevel::kWarning,
             endedEventText(process.pid(), gone, waited));
    if (gone) ++ended;
  }
  return ended;
}

}  // namespace txfile
