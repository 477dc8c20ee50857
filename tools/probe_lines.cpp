/*
 * Holds the line plumbing shared by the measurements: monotonic timing, building frames,
 * non-blocking writes with a deadline, and reading frames with time stamps. waitAndRead polls all
 * lines together and passes each completed frame, tagged with its line index, to the caller's
 * callback. ProbeLine::readWaiting feeds each byte to the line's FrameReader. quantile turns the
 * sorted samples into the printed figures.
 */
#include "tools/probe_lines.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

namespace txfile::probe {

// The double is split into whole seconds and nanoseconds for an absolute monotonic deadline, and
// the sleep is resumed after a signal.
void sleepUntil(double t) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(t);
  ts.tv_nsec = static_cast<long>((t - static_cast<double>(ts.tv_sec)) * 1e9);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

Address handsetAddress(int number, uint8_t tag) {
  return {0xA0, tag, 0x00, static_cast<uint8_t>(number)};
}

std::vector<uint8_t> dataFrame(uint8_t seq, const Address& from, std::vector<uint8_t> payload) {
  return sim::encodeFrame(sim::Frame{sim::kKindData, seq, kOwnAddress, from, std::move(payload)});
}

std::vector<uint8_t> ackFrame(uint8_t seq, const Address& handset) {
  return sim::encodeFrame(sim::Frame{sim::kKindAck, seq, kOwnAddress, handset, {}});
}

ProbeLine::ProbeLine(int fd) : fd_(fd) {
  int flags = fcntl(fd_, F_GETFL);
  // If the flags cannot be read, the descriptor is left as it was.
  if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

// A full line (EAGAIN or a zero-byte write) waits in poll for room, up to the deadline. The poll
// result is not checked, because the next write attempt decides.
bool ProbeLine::write(std::span<const uint8_t> bytes, double deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    double left = deadline - now();
    if (left <= 0) return false;
    pollfd p{fd_, POLLOUT, 0};
    // Rounding up keeps a remaining 0.3 ms from turning into a zero time-out.
    poll(&p, 1, static_cast<int>(std::ceil(left * 1000)));
  }
  return true;
}

bool ProbeLine::readWaiting(const std::function<void(const TimedFrame&)>& seen) {
  uint8_t buf[4096];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) {
      gone_ = true;  // EIO: the gateway let go of the line
      return false;
    }
    // All bytes of one read share this time, taken after the read returned, so firstByte and
    // lastByte are only as fine as the reads.
    const double t = now();
    for (ssize_t i = 0; i < n; ++i) {
      // A frame's start time is taken only at a start byte outside a frame, so a start byte value
      // inside a frame's body does not restart the clock.
      if (!reader_.inside() && buf[i] == sim::kFrameStart) frameStart_ = t;
      switch (reader_.feed(buf[i])) {
        case sim::FrameReader::Step::kMore:
          break;
        case sim::FrameReader::Step::kFrame:
          seen(TimedFrame{reader_.frame(), frameStart_, t});
          break;
        case sim::FrameReader::Step::kDropped:
          ++dropped_;
          break;
      }
    }
  }
}

bool waitAndRead(std::vector<ProbeLine>& lines, double deadline,
                 const std::function<void(size_t line, const TimedFrame&)>& seen) {
  std::vector<pollfd> fds;
  // The descriptor set is built once; a line that goes gone later is set to -1 below, so poll
  // skips it.
  for (const ProbeLine& l : lines) fds.push_back({l.gone() ? -1 : l.fd(), POLLIN, 0});
  for (;;) {
    if (std::all_of(lines.begin(), lines.end(), [](const ProbeLine& l) { return l.gone(); }))
      return false;
    double left = deadline - now();
    if (left <= 0) return false;
    int ready = poll(fds.data(), fds.size(), static_cast<int>(std::ceil(left * 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    bool any = false;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents & POLLIN) {
        any = true;
        lines[i].readWaiting([&](const TimedFrame& f) { seen(i, f); });
      } else if (fds[i].revents & (POLLHUP | POLLERR)) {
        lines[i].setGone();  // the gateway's side is closed: it would only hang up again
      }
      if (lines[i].gone()) fds[i].fd = -1;
    }
    // True as soon as any line had bytes, even if no frame was completed, so callers loop until
    // their own condition or the deadline.
    if (any) return true;
  }
}

// Nearest rank: rank is ceil(q*n), clamped to 1..n. For 10 samples, q 0.9 gives the 9th value, q
// 0.99 gives the 10th, and q 0 gives the smallest.
double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  auto rank = static_cast<size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace txfile::probe
