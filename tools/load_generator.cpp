/*
 * Drives every line with pre-built data frames as fast as each takes them, while a light
 * byte-level counter tallies acknowledgements and bad frames per line. Feeder turns a template
 * frame into 128-frame chunks with fresh sequence numbers and rotating sources. LineBudget decides
 * how many bytes a line may take next, optionally capped by a window of unacknowledged frames.
 * runLoad runs one poll loop through warm-up, the counted window, finishing the half-written
 * frames and draining acknowledgements. It then prints the window's acknowledgement rate and the
 * probe's own CPU share.
 */
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "tools/probes.h"

namespace txfile::probe {
namespace {

constexpr uint8_t kIgnoredMessage = 0xD2;  // APP_RF_APP_DATA_REQ, taken and ignored
// Each refill prepares this many frames at once, so a 32-byte frame gives a 4096-byte chunk per
// refill.
constexpr size_t kFramesPerChunk = 128;

// Sums user and system CPU time of the whole process, so the difference between two calls is the
// probe's own cost.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Counts the acknowledgements in a byte stream without keeping them: this runs beside the
// gateway on the same cores and must cost little.
class AckCounter {
 public:
  // Bytes before a start byte are skipped. After that, the second byte gives the length, and the
  // frame is judged once length plus 2 bytes are held: for a length byte of 30, at 32 bytes.
  void feed(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = p[i];
      if (have_ == 0) {
        if (b == sim::kFrameStart) buf_[have_++] = b;
        continue;
      }
      buf_[have_++] = b;
      if (have_ < 2 || have_ < static_cast<size_t>(buf_[1]) + 2) continue;
      unsigned sum = 0;
      // The checksum is the 16-bit sum of every byte before the last three, stored high byte first
      // just before the end byte; Feeder::refill computes it the same way.
      for (size_t k = 0; k + 3 < have_; ++k) sum += buf_[k];
      const bool good =
          have_ >= sim::kFrameOverhead && buf_[have_ - 1] == sim::kFrameEnd &&
          (sum & 0xFFFF) == (static_cast<unsigned>(buf_[have_ - 3]) << 8 | buf_[have_ - 2]);
      // Anything else counts as bad, including a well-formed frame of another kind, so bad is not
      // only corrupted input.
      if (good && buf_[2] == sim::kKindAck)
        ++acks;
      else
        ++bad;
      have_ = 0;
    }
  }
  uint64_t acks = 0;
  uint64_t bad = 0;

 private:
  // A length byte of at most 255 plus the two leading bytes needs 257, so a frame can never
  // overrun the buffer.
  std::array<uint8_t, 260> buf_{};
  size_t have_ = 0;
};

// One line's endless run of data frames, each with a new sequence number, from a source
// address that rotates through the line's own set (B0 <line> <tag> <0..sources-1>).
class Feeder {
 public:
  Feeder(ProbeLine& line, uint8_t lineIndex, const ProbeOptions& o)
      : line_(line), lineIndex_(lineIndex), tag_(o.tag), sources_(o.sourcesPerLine) {
    std::vector<uint8_t> payload(static_cast<size_t>(std::max(o.frameBytes, 22) - 15), 0);
    payload[0] = kIgnoredMessage;
    // The template carries sequence 0 and an empty address; refill patches both into every copy
    // and recomputes the checksum.
    frame_ = dataFrame(0, Address{}, payload);
    chunk_.resize(frame_.size() * kFramesPerChunk);
    refill();
  }

  // Writes what the line takes now, at most `limit` bytes. False when the line is gone.
  bool write(uint64_t limit) {
    while (limit > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk_.size() - at_, limit));
      ssize_t n = ::write(line_.fd(), chunk_.data() + at_, want);
      if (n < 0 && errno == EINTR) continue;
      // A full line (EAGAIN) is not a failure: the call returns true with part of the limit unused
      // and resumes at at_ on the next POLLOUT.
      if (n < 0) return errno == EAGAIN;
      written_ += static_cast<uint64_t>(n);
      at_ += static_cast<size_t>(n);
      limit -= static_cast<uint64_t>(n);
      // A new chunk is built only once the old one is fully written, so its sequence numbers
      // always follow on from the ones already sent.
      if (at_ == chunk_.size()) refill();
    }
    return true;
  }
  uint64_t bytesWritten() const { return written_; }
  size_t frameSize() const { return frame_.size(); }

  // Whole frames written so far; a frame cut at a chunk's end is finished before stopping.
  uint64_t framesWritten() const { return written_ / frame_.size(); }
  bool betweenFrames() const { return written_ % frame_.size() == 0; }

 private:
  void refill() {
    for (size_t k = 0; k < kFramesPerChunk; ++k) {
      uint8_t* f = chunk_.data() + k * frame_.size();
      std::copy(frame_.begin(), frame_.end(), f);
      // The sequence number is a single byte and wraps after 256 frames. The source counter runs
      // on across chunks, so with 10 sources frame 137 uses source 7.
      f[3] = ++seq_;
      f[8] = 0xB0;
      f[9] = lineIndex_;
      f[10] = tag_;
      f[11] = static_cast<uint8_t>(next_++ % static_cast<uint64_t>(sources_));
      unsigned sum = 0;
      for (size_t i = 0; i + 3 < frame_.size(); ++i) sum += f[i];
      f[frame_.size() - 3] = static_cast<uint8_t>(sum >> 8);
      f[frame_.size() - 2] = static_cast<uint8_t>(sum);
    }
    at_ = 0;
  }

  ProbeLine& line_;
  const uint8_t lineIndex_;
  const uint8_t tag_;
  const int sources_;
  std::vector<uint8_t> frame_;
  std::vector<uint8_t> chunk_;
  size_t at_ = 0;
  uint64_t written_ = 0;
  uint64_t next_ = 0;
  uint8_t seq_ = 0;
};

// What a line may still be sent: everything, or with a window only as many frames as keep
// that many unacknowledged. Frames whose acknowledgement does not come within kStall are
// counted lost, so a gateway that drops acknowledgements cannot stall the window for good.
class LineBudget {
 public:
  static constexpr double kStall = 0.2;

  LineBudget(const Feeder& feeder, int window) : feeder_(feeder), window_(window) {}

  // Called once per loop pass with the current time. New acknowledgements restart the stall clock.
  // If frames stay open more than kStall seconds without one, all open frames are counted lost.
  uint64_t bytes(double t) {
    const uint64_t frames = feeder_.framesWritten();
    if (acks.acks != seenAcks_) {
      seenAcks_ = acks.acks;
      lastProgress_ = t;
    }
    const uint64_t settled = acks.acks + lost;
    if (frames <= settled) {
      lastProgress_ = t;  // nothing open: the wait starts with the next frame
    } else if (t - lastProgress_ > kStall) {
      lost += frames - settled;
      lastProgress_ = t;
    }
    if (window_ <= 0) return UINT64_MAX;
    // framesWritten rounds down, so a half-written frame is not yet open; partial() subtracts its
    // bytes instead. For example, window 4, 32-byte frames, 10 written, 7 acknowledged and 5 bytes
    // of the next frame gives (4-3)*32-5 = 27 bytes, which finishes that frame.
    const uint64_t open = frames > acks.acks + lost ? frames - acks.acks - lost : 0;
    if (open >= static_cast<uint64_t>(window_))
      return feeder_.betweenFrames() ? 0 : feeder_.frameSize() - partial();
    return (static_cast<uint64_t>(window_) - open) * feeder_.frameSize() - partial();
  }

  AckCounter acks;
  uint64_t lost = 0;

 private:
  uint64_t partial() const { return feeder_.bytesWritten() % feeder_.frameSize(); }

  const Feeder& feeder_;
  const int window_;
  uint64_t seenAcks_ = 0;
  double lastProgress_ = 0;
};

}  // namespace

int runLoad(std::vector<ProbeLine>& lines, const ProbeOptions& o) {
  std::vector<Feeder> feeders;
  for (size_t i = 0; i < lines.size(); ++i) feeders.emplace_back(lines[i], uint8_t(i), o);
  // The budgets keep references into feeders, so feeders is filled completely first; adding to it
  // later could reallocate and leave those references dangling.
  std::vector<LineBudget> budgets;
  for (const Feeder& f : feeders) budgets.emplace_back(f, o.window);
  auto totalAcks = [&] {
    uint64_t n = 0;
    for (const LineBudget& b : budgets) n += b.acks.acks;
    return n;
  };
  std::vector<uint8_t> buf(65536);
  std::vector<uint64_t> allowed(lines.size(), 0);

  // Warm-up is not counted. The window is counted between two snapshots. Finishing stops each line
  // at a frame boundary. Draining only reads, for up to 3 seconds.
  enum class Phase { kWarmUp, kWindow, kFinishing, kDraining } phase = Phase::kWarmUp;
  const double start = now();
  const double windowStart = start + o.warmupSeconds;
  const double windowEnd = windowStart + o.seconds;
  double drainUntil = 0;
  uint64_t acksAtStart = 0;
  uint64_t acksAtEnd = 0;
  double cpuAtStart = 0;
  double cpuAtEnd = 0;
  double openedAt = 0;
  double closedAt = 0;
  bool lineGone = false;

  std::vector<pollfd> fds(lines.size());
  for (;;) {
    const double t = now();
    if (phase == Phase::kWarmUp && t >= windowStart) {
      phase = Phase::kWindow;
      acksAtStart = totalAcks();
      cpuAtStart = cpuSeconds();
      openedAt = t;
      std::printf("window start\n");
      std::fflush(stdout);
    }
    if (phase == Phase::kWindow && t >= windowEnd) {
      phase = Phase::kFinishing;
      acksAtEnd = totalAcks();
      cpuAtEnd = cpuSeconds();
      closedAt = t;
      std::printf("window end\n");
      std::fflush(stdout);
    }
    const bool feeding = phase != Phase::kDraining;
    if (phase == Phase::kFinishing &&
        std::all_of(feeders.begin(), feeders.end(),
                    [](const Feeder& f) { return f.betweenFrames(); })) {
      phase = Phase::kDraining;
      drainUntil = t + 3;
    }
    uint64_t sent = 0;
    for (const Feeder& f : feeders) sent += f.framesWritten();
    // Draining ends once every whole frame written has been acknowledged, after 3 seconds, or as
    // soon as any line is gone.
    if (phase == Phase::kDraining && (totalAcks() >= sent || t >= drainUntil || lineGone)) break;

    for (size_t i = 0; i < lines.size(); ++i) {
      short events = POLLIN;
      allowed[i] = budgets[i].bytes(t);
      // While finishing, a line already on a frame boundary gets no more bytes; one cut mid-frame
      // keeps its budget until a write ends on a boundary.
      if (phase == Phase::kFinishing) allowed[i] = feeders[i].betweenFrames() ? 0 : allowed[i];
      if (feeding && allowed[i] > 0) events |= POLLOUT;
      fds[i] = {lines[i].gone() ? -1 : lines[i].fd(), events, 0};
    }
    // Poll sleeps until the next phase boundary, or 0.1 s while finishing, so phase changes are
    // seen without busy looping.
    double next = phase == Phase::kWarmUp   ? windowStart
                  : phase == Phase::kWindow ? windowEnd
                                            : (phase == Phase::kDraining ? drainUntil : t + 0.1);
    // A window waiting for acknowledgements looks again when they would count as lost.
    if (o.window > 0) next = std::min(next, t + LineBudget::kStall);
    // Rounding up keeps poll from waking just before the boundary: 0.4 ms left becomes 1 ms, not
    // 0.
    int timeout = static_cast<int>(std::ceil(std::max(0.0, next - t) * 1000));
    int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) break;
    for (size_t i = 0; i < lines.size() && ready > 0; ++i) {
      if (fds[i].revents & POLLIN) {
        // Reads until the line is empty (EAGAIN); end of file or any other error marks the line
        // gone.
        for (;;) {
          ssize_t n = ::read(lines[i].fd(), buf.data(), buf.size());
          if (n > 0) {
            budgets[i].acks.feed(buf.data(), static_cast<size_t>(n));
            continue;
          }
          if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
          lines[i].setGone();
          break;
        }
      } else if (fds[i].revents & (POLLHUP | POLLERR)) {
        lines[i].setGone();
      }
      if ((fds[i].revents & POLLOUT) && !lines[i].gone() && !feeders[i].write(allowed[i]))
        lines[i].setGone();
      if (lines[i].gone()) lineGone = true;
    }
    if (lineGone && phase != Phase::kDraining) break;
  }

  uint64_t sent = 0;
  for (const Feeder& f : feeders) sent += f.framesWritten();
  // A run that ended before the window closed has no window figures to print.
  if (phase == Phase::kWarmUp || phase == Phase::kWindow) {
    std::printf("line gone\n");
    return 1;
  }
  uint64_t acked = 0;
  uint64_t bad = 0;
  uint64_t lost = 0;
  for (const LineBudget& b : budgets) {
    acked += b.acks.acks;
    bad += b.acks.bad;
    lost += b.lost;
  }
  // The rate uses only the acknowledgements between the two snapshots. Sent and acked cover the
  // whole run, warm-up and finishing included.
  const double acks = static_cast<double>(acksAtEnd - acksAtStart);
  const double window = closedAt - openedAt;
  std::printf("window_seconds %.3f\nacks_window %.0f\nacks_per_second %.0f\n", window, acks,
              acks / window);
  std::printf("sent %llu\nacked %llu\nbad_frames %llu\nstalled %llu\nprobe_cpu_percent %.1f\n",
              static_cast<unsigned long long>(sent), static_cast<unsigned long long>(acked),
              static_cast<unsigned long long>(bad), static_cast<unsigned long long>(lost),
              100.0 * (cpuAtEnd - cpuAtStart) / window);
  // Success needs every whole frame written to have been acknowledged and no line lost.
  return acked >= sent && !lineGone ? 0 : 1;
}

}  // namespace txfile::probe
