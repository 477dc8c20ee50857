/*
 * Writes a capture file at a fixed path and moves older captures aside first, as path.1, path.2
 * and so on. keep_ counts the files kept, the new one included, and 0 keeps them all. open rotates
 * the old files and then creates a new, private file that must not already exist. write appends
 * whole blocks only, cutting the file back to its last good end when a write fails partway.
 */
#include "watch/capture_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace txfile::watch {
namespace {

bool exists(const std::string& path, bool* folder = nullptr) {
  struct stat st;
  // lstat does not follow links, so a symbolic link at the path is rotated like a file instead of
  // followed.
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (folder) *folder = S_ISDIR(st.st_mode);
  return true;
}

// 0, or errno; a name that is not there is no failure.
int moveIfThere(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

int removeIfThere(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

}  // namespace

CaptureFiles::CaptureFiles(std::string path, uint64_t sizeLimit, uint32_t keep)
    : path_(std::move(path)), sizeLimit_(sizeLimit), keep_(keep) {}

CaptureFiles::~CaptureFiles() {
  close();
}

std::string CaptureFiles::numberedName(std::string_view path, uint32_t k) {
  std::string name(path);
  if (k != 0) name += "." + std::to_string(k);
  return name;
}

// With keep_ 3 this removes path.2, moves path.1 to path.2 and path to path.1. With keep_ 1 it
// only removes path. With keep_ 0 it first finds the highest number in use and then shifts every
// file up one.
int CaptureFiles::moveAlong() {
  bool folder = false;
  if (!exists(path_, &folder)) return 0;
  if (folder) return EISDIR;  // a folder is no capture of the run before
  if (keep_ == 1) return removeIfThere(path_);
  uint32_t last;
  if (keep_ == 0) {
    last = 0;
    while (exists(numberedName(path_, last + 1))) ++last;
  } else {
    if (const int error = removeIfThere(numberedName(path_, keep_ - 1))) return error;
    last = keep_ - 2;
  }
  for (uint32_t k = last; k >= 1; --k)
    if (const int error = moveIfThere(numberedName(path_, k), numberedName(path_, k + 1)))
      return error;
  return moveIfThere(path_, numberedName(path_, 1));
}

int CaptureFiles::open() {
  close();
  if (const int error = moveAlong()) return error;
  // O_EXCL and O_NOFOLLOW make open fail if anything appears at the path after the rotation,
  // rather than write into it.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // Whatever the umask: the owner reads and writes it, nobody else.
  ::fchmod(fd, 0600);
  fd_ = fd;
  size_ = 0;
  return 0;
}

int CaptureFiles::write(std::string_view blocks) {
  if (fd_ < 0) return EBADF;
  size_t done = 0;
  while (done < blocks.size()) {
    const ssize_t n = ::write(fd_, blocks.data() + done, blocks.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 bytes is reported as EIO. size_ advances only after a whole call
    // succeeds, so truncating to it drops the part of this call that was already written.
    const int error = n < 0 ? errno : EIO;
    // A reader must meet whole blocks only, up to the end of the file.
    if (done != 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) == 0)
      ::lseek(fd_, static_cast<off_t>(size_), SEEK_SET);
    return error;
  }
  size_ += blocks.size();
  return 0;
}

void CaptureFiles::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace txfile::watch
