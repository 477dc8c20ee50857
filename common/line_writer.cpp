/*
 * Callers copy lines into a ring under the mutex in write; one thread, started by the first stored
 * line, takes up to 4096 bytes at a time and writes them with the mutex released. writing_ marks
 * bytes taken but not yet written, so drain waits for them too, and readerGone_ turns every later
 * write into a count. The destructor sets stopping_ and joins; the thread leaves only once the
 * ring is empty.
 */
#include "common/line_writer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace txfile {
namespace {

// What the thread writes at a time: small enough that a pipe with room takes it whole.
constexpr size_t kChunk = 4096;

}  // namespace

LineWriter::LineWriter(int fd, size_t capacity, std::string notePrefix)
    : fd_(fd),
      notePrefix_(std::move(notePrefix)),
      ring_(std::max<size_t>(capacity, kMaxLine + 128)) {}

LineWriter::~LineWriter() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  queued_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LineWriter::write(std::string_view prefix, std::string_view line) {
  if (line.size() > kMaxLine) line = line.substr(0, kMaxLine);
  const size_t need = prefix.size() + line.size() + 1;
  bool wake = false;
  {
    std::lock_guard lock(m_);
    if (readerGone_) {
      ++lostTotal_;
      return;
    }
    // The thread sleeps only when it has nothing left.
    wake = size_ == 0 && !writing_;
    if (lost_ > 0) {
      const std::string note = notePrefix_ + "txfile: " + std::to_string(lost_) +
                               " lines lost: standard error was not read in time";
      // The note goes in only with room for both it and the current line; otherwise this line is
      // counted as well and the note waits for a later write.
      if (ring_.size() - size_ < note.size() + 1 + need) {
        ++lost_, ++lostTotal_;
        return;
      }
      pushLocked({}, note);
      lost_ = 0;
    }
    if (ring_.size() - size_ < need) {
      ++lost_, ++lostTotal_;
      return;
    }
    pushLocked(prefix, line);
    if (!thread_.joinable() && !stopping_) thread_ = std::thread([this] { run(); });
  }
  if (wake) queued_.notify_one();
}

void LineWriter::pushLocked(std::string_view prefix, std::string_view line) {
  auto put = [this](const char* p, size_t n) {
    if (n == 0) return;  // an empty view may have no data at all
    // Copies up to the end of the ring, then wraps: with a ring of 10, head 7 and size 2, three
    // bytes go to 9, 0 and 1.
    size_t tail = (head_ + size_) % ring_.size();
    const size_t first = std::min(n, ring_.size() - tail);
    std::memcpy(ring_.data() + tail, p, first);
    std::memcpy(ring_.data(), p + first, n - first);
    size_ += n;
  };
  put(prefix.data(), prefix.size());
  put(line.data(), line.size());
  put("\n", 1);
}

size_t LineWriter::takeLocked(char* out, size_t cap) {
  const size_t n = std::min(size_, cap);
  const size_t first = std::min(n, ring_.size() - head_);
  std::memcpy(out, ring_.data() + head_, first);
  std::memcpy(out + first, ring_.data(), n - first);
  head_ = (head_ + n) % ring_.size();
  size_ -= n;
  return n;
}

void LineWriter::run() {
  char chunk[kChunk];
  std::unique_lock lock(m_);
  for (;;) {
    queued_.wait(lock, [this] { return size_ > 0 || stopping_; });
    // The ring is empty here only when stopping, so the thread ends after the last queued byte,
    // not before.
    if (size_ == 0) return;  // stopping, and everything is out
    const size_t n = takeLocked(chunk, sizeof chunk);
    writing_ = true;
    lock.unlock();
    bool gone = false;
    for (size_t done = 0; done < n && !gone;) {
      const ssize_t w = ::write(fd_, chunk + done, n - done);
      if (w > 0) {
        done += static_cast<size_t>(w);
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Standard error set non-blocking by whoever shares it: wait for room.
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 1000);
      } else {
        gone = true;  // EPIPE, EBADF, EIO...: nobody will read what follows either
      }
    }
    lock.lock();
    writing_ = false;
    // The rest of the chunk and everything still queued are dropped along with the reader.
    if (gone) {
      readerGone_ = true;
      size_ = 0;
    }
    if (size_ == 0) written_.notify_all();
  }
}

bool LineWriter::drain(Millis within) {
  std::unique_lock lock(m_);
  return written_.wait_for(lock, within, [this] { return size_ == 0 && !writing_; });
}

uint64_t LineWriter::linesLost() const {
  std::lock_guard lock(m_);
  return lostTotal_;
}

}  // namespace txfile
