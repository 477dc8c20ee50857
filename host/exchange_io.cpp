#include "host/exchange_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

bool fail(int* error) {
  if (error) *error = errno;
  return false;
}

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool readFirstLine(const std::string& path, std::string& line, int* error) {
  line.clear();
  std::string bytes;
  if (!readWholeFile(path, bytes, error)) return false;
  std::string_view first;
  if (TextLines(skipByteOrderMark(bytes)).next(first)) line.assign(first);
  return true;
}

bool writeFileAnew(const std::string& path, std::string_view bytes, FileAccess access, int* error) {
  const mode_t mode = access == FileAccess::kOwnerOnly ? 0600 : 0666;
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return fail(error);
  // An existing file keeps its old mode through O_CREAT; the umask may also have taken bits.
  if (access == FileAccess::kOwnerOnly && ::fchmod(fd.get(), 0600) != 0) return fail(error);
  if (!writeAll(fd.get(), bytes)) return fail(error);
  if (!fd.close()) return fail(error);
  return true;
}

bool replaceFileWhole(const std::string& path, std::string_view bytes, int* error) {
  const size_t slash = path.rfind('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  // ".T1.txt.XXXXXX" beside "T1.txt": a host that lists the directory sees no request in it.
  std::string temp = path.substr(0, nameAt) + "." + path.substr(nameAt) + ".XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));  // mode 0600
  if (fd.get() < 0) return fail(error);
  if (!writeAll(fd.get(), bytes) || !fd.close() || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int reason = errno;
    ::unlink(temp.c_str());
    errno = reason;
    return fail(error);
  }
  return true;
}

}  // namespace txfile
