#include "host/exchange_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace txfile {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failing close can be reported.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads up to `n` bytes, retrying after signals; -1 on an error.
ssize_t readSome(int fd, char* buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

bool readFirstLine(const std::string& path, std::string& line) {
  line.clear();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  char buf[4096];
  for (;;) {
    ssize_t n = readSome(fd.get(), buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) break;
    const char* end = static_cast<const char*>(std::memchr(buf, '\n', static_cast<size_t>(n)));
    if (end) {
      line.append(buf, static_cast<size_t>(end - buf));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line.append(buf, static_cast<size_t>(n));
  }
  return true;
}

bool readWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
    bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = readSome(fd.get(), buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buf, static_cast<size_t>(n));
  }
}

bool writeFileAnew(const std::string& path, std::string_view bytes, FileAccess access) {
  const mode_t mode = access == FileAccess::kOwnerOnly ? 0600 : 0666;
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return false;
  // An existing file keeps its old mode through O_CREAT; the umask may also have taken bits.
  if (access == FileAccess::kOwnerOnly && ::fchmod(fd.get(), 0600) != 0) return false;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return fd.close();
}

}  // namespace txfile
