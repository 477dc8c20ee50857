#pragma once
// A gateway whose host has gone (crashed, or killed) goes on holding the serial ports, talking
// to nobody; the gateway the restarted host starts would find them taken. So before the
// stations are opened, a port that another process holds is looked at: a holder that is a
// gateway of this very program and this user, whose host's window no longer exists (or is the
// very window that started this gateway: a host that restarts under a fixed handle), is ended
// with SIGTERM, which it obeys as it obeys the operator's Esc, and the ports are waited for.
// Every other holder is left alone, and the port's box names it as it always has. The holder
// is held by a pidfd before anything of it is read, and signalled through it, so that a
// process id that has gone to another process is never hit.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/pinned_process.h"

namespace txfile {

// What this gateway is, to tell a predecessor of its own kind.
struct OwnIdentity {
  std::string executable;   // /proc/self/exe
  uid_t user = 0;           // real user id
  uint64_t hostHandle = 0;  // the host's window that started it
  static OwnIdentity ofThisProcess(uint64_t hostHandle);
};

// What /proc tells of a process that holds a port, read through its pidfd.
struct PortHolder {
  pid_t pid = 0;
  std::string command;     // its command line, as the port's box names it
  std::string name;        // /proc/<pid>/comm
  std::string executable;  // as /proc names it, " (deleted)" included; empty when not readable
  std::optional<PinnedProcess::UserIds> users;
  std::vector<std::string> held;  // the ports it has open now
  uint64_t hostHandle = 0;        // the handle its command line names; 0 when none
};

enum class HolderVerdict {
  kHostGone,       // a gateway whose host's window no longer exists: ended
  kRestartedHost,  // a gateway started by the window that started this one: ended
  kHostAlive,      // a gateway whose host's window is there: left alone
  kWindowUnknown,  // a gateway whose host's window cannot be asked: left alone
  kNoHandle,       // a gateway whose command line names no host window: left alone
  kNotTxfile,      // another program: left alone
  kNamedTxfile,    // another program by the name txfile: left alone
  kOtherUser,      // another user's: left alone
  kLetGo,          // it holds no port any more: nothing to do
};

struct HolderJudgement {
  HolderVerdict verdict = HolderVerdict::kNotTxfile;
  int windowError = 0;  // kWindowUnknown: why its window could not be asked
};

// The host's window handle a gateway's command line `args` names, watching options such as
// "--metrics FILE" before it included; 0 when it names none.
uint64_t gatewayHostHandle(const std::vector<std::string>& args);

// Whether `holder` is a gateway of `self`'s kind left by its host, asking `probeWindow` (0 when
// a window of that handle is bound, else the errno of connect()) only for such a gateway.
HolderJudgement judgeHolder(const PortHolder& holder, const OwnIdentity& self,
                            const std::function<int(uint64_t)>& probeWindow);

// Whether the verdict ends the holder.
bool endsHolder(HolderVerdict verdict);

// The event log's line for the judgement: what the holder is and what becomes of it.
//   "process 4242 (txfile 4100) holds a port: a gateway whose host's window
//    txfile/window/4100 no longer exists; ending it with SIGTERM"
//   "process 4242 (txfile 4100) holds a port, left alone: its host's window txfile/window/4100
//    is there"
std::string holderEventText(const PortHolder& holder, const HolderJudgement& judgement,
                            const OwnIdentity& self);

// The event log's line for an ended holder that has let go, or has not within `waited`.
std::string endedEventText(pid_t pid, bool ended, Millis waited);

// How long a holder that was sent SIGTERM is waited for.
inline constexpr Millis kTakeoverWait{5000};

// Ends the gateways left running by their hosts among the holders of those `devices` on which
// a lock is held, each through its pidfd, and waits for them to end, kTakeoverWait at most.
// Says what it found and did in event and trace lines. Returns the number of holders ended.
int takeOverPorts(const std::vector<std::string>& devices, const OwnIdentity& self);

}  // namespace txfile
