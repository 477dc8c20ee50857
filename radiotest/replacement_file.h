#pragma once
// A file that takes the place of `target` only once it has been written whole: the bytes go
// to a temporary file beside the target (same folder, created exclusively, mode 0666 less
// the umask), are synced, and the temporary file is then renamed over the target. Until
// then the target stays as it was; a temporary file that was not renamed is removed with
// this object. Failures are errno values, for the caller to word.

#include <string>
#include <string_view>

namespace txfile {

class ReplacementFile {
 public:
  explicit ReplacementFile(std::string target);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file. 0 or errno.
  int create();
  // Valid after create(); others (a library that takes a file name) may write it too.
  const std::string& temporaryPath() const { return temporary_; }
  // Appends all bytes. 0 or errno.
  int write(std::string_view bytes);
  // Syncs and closes the temporary file, whoever wrote it. 0 or errno.
  int finish();
  // Renames the finished file over the target and syncs the folder. 0 or errno.
  int replaceTarget();

 private:
  const std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool renamed_ = false;
};

}  // namespace txfile
