#include "host/exchange_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text_lines.h"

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

}  // namespace

bool readFirstLine(const std::string& path, std::string& line) {
  line.clear();
  std::string bytes;
  if (!readWholeFile(path, bytes)) return false;
  std::string_view first;
  if (TextLines(bytes).next(first)) line.assign(first);
  return true;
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
