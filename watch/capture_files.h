#pragma once
// The capture's files on the disk, as tcpdump's -C and -W keep them: FILE is the file being
// written; when it would grow past the size limit it becomes FILE.1, the FILE.1 before it
// FILE.2, and so on, and a new FILE begins. Only the newest `keep` files stay (FILE and
// FILE.1 to FILE.<keep-1>); 0 keeps every one. A capture found at FILE when the gateway starts
// is moved along the same way, so a restart never writes over the run before it.
//
// Each file is created anew with mode 0600, exclusively and without following a link: the
// radio's bytes and the exchange files hold waiters' login passwords, so no other user may read
// them, nor make the gateway write them into a file of theirs. Writes are whole blocks: a write
// that fails half-way is cut back, so the file always ends with a whole block. Failures are
// errno values, for the caller to word. Writer thread only.

#include <cstdint>
#include <string>
#include <string_view>

namespace txfile::watch {

class CaptureFiles {
 public:
  // `sizeLimit` in bytes (0: none), `keep` files (0: all).
  CaptureFiles(std::string path, uint64_t sizeLimit, uint32_t keep);
  ~CaptureFiles();
  CaptureFiles(const CaptureFiles&) = delete;
  CaptureFiles& operator=(const CaptureFiles&) = delete;

  // "FILE.<k>"; FILE itself for k = 0.
  static std::string numberedName(std::string_view path, uint32_t k);

  // Closes FILE when open, moves the files along and creates a new FILE: at start-up (a file
  // found at FILE is the capture of the run before) and for each rotation. 0 or errno.
  int open();
  // Appends whole blocks. 0 or errno (the file is then cut back to where it was).
  int write(std::string_view blocks);
  void close();

  const std::string& path() const { return path_; }
  uint64_t size() const { return size_; }  // bytes written to FILE
  uint64_t sizeLimit() const { return sizeLimit_; }

 private:
  int moveAlong();

  const std::string path_;
  const uint64_t sizeLimit_;
  const uint32_t keep_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace txfile::watch
