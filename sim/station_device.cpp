/*
 * Presents one station line to the gateway as a pseudo-terminal: a raw 9600-baud master, with a
 * symbolic link pointing at its slave. Bytes for the gateway either go straight to the outbox or,
 * when the line is paced, are put on air with due times from the baud rate; deliver() moves due
 * bytes to the outbox and writes them. Bytes heard from the gateway go on air too, with frames
 * scanned to mark their ends. Both directions share airFree_, so they occupy the line one after
 * the other, and nextWake() tells the caller when the next due byte or frame end falls.
 */
#include "sim/station_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "common/file_report.h"
#include "sim/station_frame.h"

namespace txfile::sim {
namespace {

// The cap covers the outbox and the bytes still on air; a batch that would pass it is refused
// whole.
constexpr size_t kMaxOutbox = 64 * 1024;
// A paced line is served at least this often while bytes are on its air, and at every
// frame's end.
constexpr double kPaceSliceSeconds = 0.01;
// The wake point of an empty queue.
constexpr double kNever = std::numeric_limits<double>::max();

}  // namespace

bool StationDevice::openPty(std::string* why) {
  // Non-blocking, so reads and writes in the play loop never wait; on any failure the master is
  // closed and not kept.
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
    *why = "cannot open a pseudo-terminal: " + systemReason(errno);
    if (m >= 0) close(m);
    return false;
  }
  const char* name = ptsname(m);
  // Raw from the start (set through the master), so nothing is echoed back before the
  // gateway configures the line itself.
  termios t{};
  if (name == nullptr || tcgetattr(m, &t) != 0) {
    *why = "cannot set up the pseudo-terminal: " + systemReason(errno);
    close(m);
    return false;
  }
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(m, TCSANOW, &t);
  master_ = m;
  pty_ = name;
  // Reset so that an overflow on this new master is reported again.
  full_ = false;
  return true;
}

bool StationDevice::pointLink(const std::string& target, std::string* why) {
  struct stat st {};
  // Anything at link_ that is not a symbolic link, such as a file or a directory, is never
  // replaced.
  if (lstat(link_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    *why = link_ + " exists and is not a symbolic link; it is left alone";
    return false;
  }
  std::string temp = link_ + ".txfile-stations";
  unlink(temp.c_str());
  // The link is made under a temporary name and renamed over link_, so link_ is switched in a
  // single rename; a temporary left from an earlier run is removed first.
  if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link_.c_str()) != 0) {
    *why = "cannot link " + link_ + " to " + target + ": " + systemReason(errno);
    unlink(temp.c_str());
    return false;
  }
  target_ = target;
  linked_ = true;
  return true;
}

void StationDevice::removeLinkAndClose() {
  if (linked_) {
    char target[512];
    ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
    // The link is removed only while it still points at this master's slave, so a link pointed
    // elsewhere meanwhile is left.
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == target_) unlink(link_.c_str());
  }
  closeMaster();
}

void StationDevice::closeMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool StationDevice::queueForGateway(std::span<const uint8_t> bytes, double at,
                                    bool* firstOverflow) {
  // Example: 60 KiB queued plus an 8 KiB batch passes 64 KiB and is refused; *firstOverflow is
  // true only for the first refusal in a row.
  if (outbox_.size() + toGateway_.size() + bytes.size() > kMaxOutbox) {
    *firstOverflow = !full_;
    full_ = true;
    return false;
  }
  full_ = false;
  if (paced())
    putOnAir(toGateway_, bytes, at, false);
  else
    outbox_.insert(outbox_.end(), bytes.begin(), bytes.end());
  return true;
}

void StationDevice::hearFromGateway(std::span<const uint8_t> bytes, double at) {
  putOnAir(toStation_, bytes, at, true);
}

bool StationDevice::deliver(double now) {
  while (!toGateway_.empty() && toGateway_.front().due <= now) {
    outbox_.push_back(toGateway_.front().byte);
    toGateway_.pop_front();
  }
  while (!outbox_.empty() && open) {
    ssize_t n = write(master_, outbox_.data(), outbox_.size());
    // A partial write keeps the rest for the next call. EAGAIN or EINTR returns true with bytes
    // left over; any other error returns false.
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    outbox_.erase(outbox_.begin(), outbox_.begin() + n);
  }
  return true;
}

void StationDevice::dropInFlight() {
  outbox_.clear();
  toGateway_.clear();
  toStation_.clear();
  scanLeft_ = 0;
  scanLength_ = false;
}

double StationDevice::nextWake() const {
  return std::min(wakePoint(toGateway_), wakePoint(toStation_));
}

void StationDevice::putOnAir(std::deque<AirByte>& air, std::span<const uint8_t> bytes, double from,
                             bool fromGateway) {
  // At 9600 baud a byte takes 10/9600, about 1.04 ms.
  const double byteTime = 10.0 / baud_;  // start bit, 8 data bits, stop bit
  const double start = std::max(airFree_, from);
  for (size_t k = 0; k < bytes.size(); ++k) {
    AirByte b;
    b.byte = bytes[k];
    // Example: three bytes handed over at t on a free line fall due at about t+1.04, t+2.08 and
    // t+3.13 ms.
    b.due = start + static_cast<double>(k + 1) * byteTime;
    if (!fromGateway) {
      b.frameEnd = k + 1 == bytes.size();  // the simulator hands over whole frames
    } else if (scanLeft_ > 0) {
      b.frameEnd = --scanLeft_ == 0;
    } else if (scanLength_) {
      scanLength_ = false;
      scanLeft_ = b.byte;
      b.frameEnd = b.byte == 0;
    } else if (b.byte == kFrameStart) {
      scanLength_ = true;
    } else {
      b.frameEnd = true;  // outside any frame: the channel command, noise
    }
    air.push_back(b);
  }
  if (!bytes.empty()) airFree_ = air.back().due;
}

// Returns the first frame end among the bytes due within 10 ms of the front byte, or else that 10
// ms point. Example: front due at 1.000 with a frame end at 1.004 gives 1.004; a frame running
// past 1.010 gives 1.010.
double StationDevice::wakePoint(const std::deque<AirByte>& air) {
  if (air.empty()) return kNever;
  const double slice = air.front().due + kPaceSliceSeconds;
  for (const AirByte& b : air) {
    if (b.due > slice) return slice;
    if (b.frameEnd) return b.due;
  }
  return air.back().due;
}

}  // namespace txfile::sim
