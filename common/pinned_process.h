#pragma once
// Another process, held by a pidfd so that its id cannot go to a new process while this one
// looks at it and signals it. Its /proc directory is opened while it is held and checked to
// be the same process, so everything read through it (its executable, its user, its command
// line, its open files) is that process's, and the signal goes through the pidfd: whatever is
// read, the signal reaches the process that was read, or none.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"

namespace txfile {

class PinnedProcess {
 public:
  // Holds process `pid`; nullopt, with errno set, when it has ended or cannot be held.
  static std::optional<PinnedProcess> pin(pid_t pid);

  ~PinnedProcess();
  PinnedProcess(PinnedProcess&& other) noexcept;
  PinnedProcess& operator=(PinnedProcess&& other) noexcept;
  PinnedProcess(const PinnedProcess&) = delete;
  PinnedProcess& operator=(const PinnedProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The process's /proc/<pid> directory, open for openat() while this object lives.
  int procDirectory() const { return procDir_; }

  // The path of its executable as /proc names it: with " (deleted)" after it when the file
  // has been removed or replaced since it started (an upgraded package). Empty when it
  // cannot be read (another user's process).
  std::string executable() const;
  // Its name (/proc/<pid>/comm), without the line end.
  std::string name() const;
  // Its real and effective user ids; nullopt when they cannot be read.
  struct UserIds {
    uid_t real = 0;
    uid_t effective = 0;
  };
  std::optional<UserIds> userIds() const;
  // Its command line as /proc/<pid>/cmdline holds it: the arguments, each ended by a NUL.
  std::string commandLine() const;
  // Its command line split into its arguments.
  std::vector<std::string> arguments() const;

  // Sends `signal` through the pidfd (0 only asks whether it still runs). 0 or errno (ESRCH:
  // it has ended).
  int signal(int signal) const;
  // Waits until the process has ended, until `deadline` at most; true when it has. An ended
  // process has let go of everything it held open.
  bool waitForEnd(TimePoint deadline) const;

 private:
  PinnedProcess(pid_t pid, int pidfd, int procDir) : pid_(pid), pidfd_(pidfd), procDir_(procDir) {}
  std::string read(const char* name) const;

  pid_t pid_ = 0;
  int pidfd_ = -1;
  int procDir_ = -1;
};

}  // namespace txfile
