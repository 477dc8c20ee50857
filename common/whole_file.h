#pragma once
// Files written whole: the bytes go to a new file beside the file's name (same folder, hidden
// name ".<name>.XXXXXX", created exclusively), which is renamed over that name once it is
// complete. A reader that opens the name meanwhile gets the old file or the new one whole,
// never a part; on any failure the old file stays as it was and the new one is removed.
// Failures are errno values, for the caller to word.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace txfile {

enum class Sync {
  // For files another program reads at once (requests, the login file): the page cache is
  // enough, and an fsync would slow every order.
  kNone,
  // For files a crash must not lose (the version stamp, backups, test records): the new file
  // is on the disk before it takes the name, and the folder after.
  kFileAndFolder,
};

// A new file beside `target`, for a writer that writes it piece by piece or by name (a library
// that opens newPath() itself must write that file in place, as fopen's "wb" does).
class WholeFile {
 public:
  // `mode` is the new file's mode, less the umask.
  WholeFile(std::string target, mode_t mode, Sync sync);
  // Removes the new file unless it has taken the target's name.
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Creates the new file. 0 or errno.
  int create();
  // Valid after create().
  const std::string& newPath() const { return newPath_; }
  // Appends all bytes. 0 or errno.
  int write(std::string_view bytes);
  // Syncs when asked, closes the new file and renames it over the target, then syncs the
  // folder when asked (the file is in place whatever that says). 0 or errno.
  int commit();

 private:
  const std::string target_;
  const mode_t mode_;
  const Sync sync_;
  std::string newPath_;
  int fd_ = -1;
  bool committed_ = false;
};

// Writes `bytes` whole over `path` through a WholeFile. 0 or errno.
int writeFileWhole(const std::string& path, std::string_view bytes, mode_t mode, Sync sync);

}  // namespace txfile
