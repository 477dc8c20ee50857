/*
 * Writes a file whole by creating a hidden sibling with O_EXCL, writing into it and renaming it
 * over the target. The calls go create(), then write() any number of times, then commit().
 * commit() takes the descriptor out of fd_ before anything can fail, so after it the destructor at
 * most unlinks a new file that was not renamed. With Sync::kFileAndFolder the file is fsynced
 * before the rename and its folder after it.
 */
#include "common/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

namespace txfile {
namespace {

// A name component may be 255 bytes: the hidden name keeps at most this much of the target's.
constexpr size_t kNameKept = 200;
// create() tries this many random suffixes before it gives up with EEXIST.
constexpr int kAttempts = 100;

size_t nameStart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Six characters nobody else is likely to have chosen just now; O_EXCL settles the rest.
std::string uniqueSuffix() {
  static std::atomic<uint64_t> counter{0};
  // The pid in the high half, a process-wide counter and the steady clock are mixed together, so
  // two calls at once, in one process or in two, are unlikely to start from the same value.
  uint64_t x = (static_cast<uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1) ^
               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // splitmix64's finaliser spreads the bits over all six characters.
  x += 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  static constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(6, ' ');
  for (char& c : s) {
    // Each character takes the next base-62 digit, lowest first; six digits use about 36 of the 64
    // bits.
    c = kDigits[x % kDigits.size()];
    x /= kDigits.size();
  }
  return s;
}

void syncFolder(const std::string& path) {
  const size_t at = nameStart(path);
  // A target with no '/' lives in the current folder, and "a/b.txt" gives "a/".
  const std::string folder = at == 0 ? "." : path.substr(0, at);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

WholeFile::WholeFile(std::string target, mode_t mode, Sync sync)
    : target_(std::move(target)), mode_(mode), sync_(sync) {}

WholeFile::~WholeFile() {
  if (fd_ >= 0) ::close(fd_);
  // The file is unlinked only when it was not renamed; after the rename, newPath_ no longer names
  // a file.
  if (!newPath_.empty() && !committed_) ::unlink(newPath_.c_str());
}

int WholeFile::create() {
  // A second create() on the same object is refused, so each object owns at most one new file.
  if (!newPath_.empty()) return EBUSY;
  const size_t at = nameStart(target_);
  // ".T1.txt.XXXXXX" beside "T1.txt": a program that lists the folder for its files skips it.
  const std::string prefix = target_.substr(0, at) + "." + target_.substr(at, kNameKept) + ".";
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string path = prefix + uniqueSuffix();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_);
    if (fd >= 0) {
      fd_ = fd;
      newPath_ = std::move(path);
      return 0;
    }
    // Only a name clash is retried; any other error, such as a missing folder or no permission,
    // returns at once.
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int WholeFile::write(std::string_view bytes) {
  if (fd_ < 0) return EBADF;
  while (!bytes.empty()) {
    // write() may take fewer bytes than asked, and the loop resumes after the bytes it took.
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int WholeFile::commit() {
  if (fd_ < 0) return EBADF;
  const int fd = fd_;
  // fd_ is cleared first, so neither the destructor nor a second commit() closes this descriptor
  // again.
  fd_ = -1;
  if (sync_ == Sync::kFileAndFolder && ::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  if (::close(fd) != 0) return errno;
  // Both names are in the same folder, so rename replaces the target in one step.
  if (::rename(newPath_.c_str(), target_.c_str()) != 0) return errno;
  committed_ = true;
  // The result of the folder sync is not checked, because the file has already taken its name.
  if (sync_ == Sync::kFileAndFolder) syncFolder(target_);
  return 0;
}

int writeFileWhole(const std::string& path, std::string_view bytes, mode_t mode, Sync sync) {
  WholeFile file(path, mode, sync);
  if (int e = file.create(); e != 0) return e;
  if (int e = file.write(bytes); e != 0) return e;
  return file.commit();
}

}  // namespace txfile
