#pragma once
// The station lines of txfile-probe: pseudo-terminal masters handed down by scripts/measure,
// which owns them. The probe writes whole frames into them and reads the gateway's frames
// back, each stamped with the time of the read that brought its first byte and of the read
// that completed it.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/address.h"
#include "sim/app_support.h"
#include "sim/station_frame.h"

namespace txfile::probe {

// Seconds on the monotonic clock (CLOCK_MONOTONIC).
inline double now() {
  return sim::monotonicSeconds();
}

// Sleeps until the monotonic time `t` (absolute, so no slack adds up).
void sleepUntil(double t);

// The address of a handset: A0 tag 00 number (tag 0 is the address the simulated handsets
// use). A new tag gives every handset a new address, so that no frame of one probe run is
// taken for a repeat of the last frame another run sent from the same address.
Address handsetAddress(int number, uint8_t tag);

// A data frame (kind 0) to the gateway's own address.
std::vector<uint8_t> dataFrame(uint8_t seq, const Address& from, std::vector<uint8_t> payload);
// An acknowledgement (kind 1) of the gateway's data frame `seq` sent to `handset`.
std::vector<uint8_t> ackFrame(uint8_t seq, const Address& handset);

struct TimedFrame {
  sim::Frame frame;
  double firstByte = 0;  // time of the read that brought the start byte
  double lastByte = 0;   // time of the read that completed it
};

class ProbeLine {
 public:
  explicit ProbeLine(int fd);  // makes the descriptor non-blocking
  int fd() const { return fd_; }

  // Writes all of `bytes`, waiting for room up to `deadline`; false on error or time-out.
  bool write(std::span<const uint8_t> bytes, double deadline);

  // Reads what is waiting now; every frame completed is handed to `seen`. False when the
  // line is gone (the gateway closed it and nobody holds it).
  bool readWaiting(const std::function<void(const TimedFrame&)>& seen);
  bool gone() const { return gone_; }
  void setGone() { gone_ = true; }

  // Bad frames seen so far (wrong checksum, length or end byte).
  int dropped() const { return dropped_; }

 private:
  int fd_;
  sim::FrameReader reader_;
  double frameStart_ = 0;
  int dropped_ = 0;
  bool gone_ = false;
};

// Waits until one of `lines` has bytes or `deadline` passes; reads every line that has and
// hands the frames to `seen`. False when the deadline passed with nothing to read, or when
// every line is gone.
bool waitAndRead(std::vector<ProbeLine>& lines, double deadline,
                 const std::function<void(size_t line, const TimedFrame&)>& seen);

// The value at quantile q (0-1) of sorted samples, nearest rank.
double quantile(const std::vector<double>& sorted, double q);

}  // namespace txfile::probe
