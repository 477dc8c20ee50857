#pragma once
// Who else holds a device, found in /proc: for the box that says why a port is busy, and for
// the start-up that ends a gateway left running by a host that has gone.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace txfile {

// The other processes that have `device` (links followed) open, as "process <pid>: <command
// line>"; empty when there is none or /proc does not tell (another user's processes, for one
// who is not root).
std::vector<std::string> deviceHolders(const std::string& device);

// Of `devices` (links followed), those on which a process holds a lock of flock(), as a port
// of this program is held (/proc/locks): a device only open elsewhere is not among them.
std::vector<std::string> lockedDevices(const std::vector<std::string>& devices);

// The other processes that have one of `devices` open, by process id, each once.
std::vector<pid_t> deviceHolderIds(const std::vector<std::string>& devices);

// Which of `devices` the process whose /proc/<pid> directory is open as `procDirectory` has
// open now, read through that directory (so of that very process, even if its id has gone to
// another since).
std::vector<std::string> devicesHeldBy(int procDirectory, const std::vector<std::string>& devices);

// A process's command line as a box names it: the arguments of `cmdline` (/proc/<pid>/cmdline,
// NUL-separated) joined by spaces, cut after 120 characters; `comm` in brackets without any.
std::string commandText(std::string_view cmdline, std::string_view comm);

}  // namespace txfile
