/*
 * Holds another process through two descriptors, a pidfd and its opened /proc directory. pin()
 * opens both, then sends signal 0 through the pidfd to confirm that the process still runs, so the
 * directory belongs to the held process. Every reader (name, userIds, commandLine, arguments,
 * executable) goes through procDir_ with openat or readlinkat and never through a /proc path built
 * from the id. signal() and waitForEnd() go through pidfd_. Moves hand both descriptors over, and
 * the destructor closes those still held.
 */
#include "common/pinned_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
// glibc 2.36's header declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <sstream>

namespace txfile {

std::optional<PinnedProcess> PinnedProcess::pin(pid_t pid) {
  if (pid <= 0) {
    // Ids of zero or below name no single process, so they are refused with ESRCH, the same reason
    // an ended process gives.
    errno = ESRCH;
    return std::nullopt;
  }
  const int pidfd = ::pidfd_open(pid, 0);
  if (pidfd < 0) return std::nullopt;
  const std::string dir = "/proc/" + std::to_string(pid);
  const int procDir = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (procDir < 0) {
    // close() may change errno, so the open's reason is saved first and restored after it.
    const int e = errno;
    ::close(pidfd);
    errno = e;
    return std::nullopt;
  }
  // From here the object owns both descriptors: if the check below fails, its destructor closes
  // them on return.
  PinnedProcess process(pid, pidfd, procDir);
  // Still running after the directory was opened: the id had not gone to another process, so
  // the directory is this process's.
  if (const int e = process.signal(0); e != 0) {
    errno = e;
    return std::nullopt;
  }
  return process;
}

PinnedProcess::~PinnedProcess() {
  if (pidfd_ >= 0) ::close(pidfd_);
  if (procDir_ >= 0) ::close(procDir_);
}

PinnedProcess::PinnedProcess(PinnedProcess&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), procDir_(other.procDir_) {
  other.pidfd_ = -1;
  other.procDir_ = -1;
}

PinnedProcess& PinnedProcess::operator=(PinnedProcess&& other) noexcept {
  // Swapping rather than copying hands this object's old descriptors to `other`, whose destructor
  // then closes them.
  std::swap(pid_, other.pid_);
  std::swap(pidfd_, other.pidfd_);
  std::swap(procDir_, other.procDir_);
  return *this;
}

std::string PinnedProcess::read(const char* name) const {
  std::string bytes;
  const int fd = ::openat(procDir_, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buf[4096];
  // Reads until read() returns 0 at end of file and retries on EINTR. Any other error stops the
  // loop with what was read so far, so a failure gives a partial or empty string.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::string PinnedProcess::executable() const {
  char path[PATH_MAX];
  // readlinkat writes no terminating NUL, so the returned length builds the string; 0 or an error
  // gives an empty path.
  const ssize_t n = ::readlinkat(procDir_, "exe", path, sizeof path);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string PinnedProcess::name() const {
  std::string comm = read("comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

std::optional<PinnedProcess::UserIds> PinnedProcess::userIds() const {
  std::istringstream status(read("status"));
  for (std::string line; std::getline(status, line);) {
    unsigned long real = 0, effective = 0;
    // The status line is "Uid:" followed by the real, effective, saved and filesystem ids, and
    // only the first two are scanned. The space in the format also matches the tab that follows
    // the colon.
    if (std::sscanf(line.c_str(), "Uid: %lu %lu", &real, &effective) == 2)
      return UserIds{static_cast<uid_t>(real), static_cast<uid_t>(effective)};
  }
  return std::nullopt;
}

std::string PinnedProcess::commandLine() const {
  return read("cmdline");
}

std::vector<std::string> PinnedProcess::arguments() const {
  std::vector<std::string> args;
  const std::string line = commandLine();
  // Example: "a\0bc\0" gives {"a", "bc"}. Text after the last NUL still becomes a final argument,
  // and an empty command line gives no argument.
  for (size_t at = 0; at < line.size();) {
    const size_t end = line.find('\0', at);
    args.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return args;
}

int PinnedProcess::signal(int signal) const {
  // pidfd_send_signal returns 0 or -1 with errno set, which becomes the result.
  return ::pidfd_send_signal(pidfd_, signal, nullptr, 0) == 0 ? 0 : errno;
}

bool PinnedProcess::waitForEnd(TimePoint deadline) const {
  for (;;) {
    // A pidfd turns readable once the process has ended.
    const auto left = std::chrono::ceil<Millis>(deadline - std::chrono::steady_clock::now());
    pollfd p{pidfd_, POLLIN, 0};
    // Each poll waits at most 60 s. Example: with a deadline 90 s away, the first poll waits 60000
    // ms and its timeout loops again. The second poll waits about 30000 ms, and its timeout
    // returns false. A deadline already past gives 0, a single check without waiting.
    const long long wait = std::clamp<long long>(left.count(), 0, 60'000);
    const int ready = ::poll(&p, 1, static_cast<int>(wait));
    if (ready > 0) return true;
    // A timeout on a wait shorter than the 60 s cap means the whole remaining time has passed.
    if (ready == 0 && wait < 60'000) return false;
    if (ready == 0) continue;
    // After EINTR the remaining time is computed again; any other poll error gives false.
    if (errno != EINTR) return false;
  }
}

}  // namespace txfile
