#pragma once
// Lines for a reader that may not read: standard error, which may be a terminal, a file, the
// journal or the pipe of a host that has hung. A line is copied into a fixed ring and written
// by a thread of its own, so whoever writes it (a port's monitor, the user-interface thread)
// never waits for the reader; a line that finds the ring full is dropped and counted, and a
// note of how many were lost takes its place as soon as there is room. A reader that has gone
// (EPIPE, with SIGPIPE ignored) costs the lines, nothing else. The thread is started with the
// first line and sleeps while nothing is queued.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/clock.h"

namespace txfile {

class LineWriter {
 public:
  static constexpr size_t kDefaultCapacity = 256 * 1024;
  static constexpr size_t kMaxLine = 8 * 1024;  // longer lines are cut

  // Writes to `fd`, which must stay open while this object lives. `notePrefix` begins the note
  // of lost lines (a journal priority, say).
  explicit LineWriter(int fd, size_t capacity = kDefaultCapacity, std::string notePrefix = {});
  // Waits for the thread: what is queued is written, or dropped once the reader has gone.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Any thread: queues `prefix`, `line` and a line break; returns at once without allocating.
  void write(std::string_view line) { write({}, line); }
  void write(std::string_view prefix, std::string_view line);
  // Waits until everything queued so far has been written (or dropped because the reader has
  // gone), at most `within`; true when nothing is left.
  bool drain(Millis within);
  // Lines dropped because the ring was full or the reader had gone.
  uint64_t linesLost() const;

 private:
  void run();
  void pushLocked(std::string_view prefix, std::string_view line);
  size_t takeLocked(char* out, size_t cap);

  const int fd_;
  const std::string notePrefix_;
  mutable std::mutex m_;
  std::condition_variable queued_;
  std::condition_variable written_;
  std::vector<char> ring_;
  size_t head_ = 0;  // oldest byte
  size_t size_ = 0;
  bool writing_ = false;     // the thread holds bytes it took out of the ring
  bool readerGone_ = false;  // writes fail for good: drop everything
  bool stopping_ = false;
  uint64_t lost_ = 0;  // since the last note
  uint64_t lostTotal_ = 0;
  std::thread thread_;
};

}  // namespace txfile
