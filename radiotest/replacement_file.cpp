/*
 * Implements ReplacementFile, whose calls must come in a fixed order. create opens a new temporary
 * file exclusively in the target's folder, write appends to it, and finish syncs and closes it.
 * replaceTarget then renames the file over the target and syncs the folder. replaceTarget returns
 * EBADF until create has succeeded and finish has closed the descriptor. The destructor closes a
 * descriptor that is still open and unlinks a temporary file that was never renamed.
 */
#include "radiotest/replacement_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace txfile {
namespace {

// The trailing slash is kept so that folder plus name joins directly: "/a/b.xls" gives "/a/". A
// bare name gives an empty folder, meaning the current directory.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name nobody else is likely to have chosen; O_EXCL settles the rest.
std::string temporaryName() {
  // The counter makes successive names in one process differ even when the clock's low bits
  // repeat.
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  char name[64];
  std::snprintf(name, sizeof name, ".txfile-record-%ld-%u-%06llx.tmp",
                static_cast<long>(::getpid()), counter++,
                static_cast<unsigned long long>(now) & 0xFFFFFF);
  return name;
}

}  // namespace

ReplacementFile::ReplacementFile(std::string target) : target_(std::move(target)) {}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty() && !renamed_) ::unlink(temporary_.c_str());
}

int ReplacementFile::create() {
  const std::string folder = folderOf(target_);
  // Up to 100 names are tried. Only EEXIST leads to another try; any other error is returned at
  // once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = folder + temporaryName();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = path;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int ReplacementFile::write(std::string_view bytes) {
  if (fd_ < 0) return EBADF;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      // An interrupted write is retried, and a short write leaves the rest of the bytes for the
      // next pass.
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int ReplacementFile::finish() {
  if (fd_ < 0) return EBADF;
  const int fd = fd_;
  // fd_ is cleared before syncing, so a failed finish is never closed twice by the destructor and
  // replaceTarget sees the file as closed. When fsync fails, its error is returned and the close
  // result is dropped.
  fd_ = -1;
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  return ::close(fd) == 0 ? 0 : errno;
}

int ReplacementFile::replaceTarget() {
  if (temporary_.empty() || fd_ >= 0) return EBADF;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return errno;
  // From here on the destructor no longer unlinks the temporary name, since the file now lives
  // under the target's name.
  renamed_ = true;
  // The rename itself must reach the disk too; the file is in place whatever this says.
  const std::string folder = folderOf(target_);
  // An empty folder means the target was a bare name, so the current directory is synced.
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

}  // namespace txfile
