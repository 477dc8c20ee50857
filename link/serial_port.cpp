#include "link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>

#include "common/program_directory.h"

namespace txfile {
namespace {

// A write that cannot get into the device's queue for this long is dropped; the sender
// repeats what matters.
constexpr int kWriteStallMs = 500;

void signal(int eventFd) {
  uint64_t one = 1;
  ssize_t ignored = ::write(eventFd, &one, sizeof one);
  (void)ignored;
}

void drain(int eventFd) {
  uint64_t value;
  ssize_t ignored = ::read(eventFd, &value, sizeof value);
  (void)ignored;
}

}  // namespace

CSerialPort::CSerialPort(const Clock& clock, std::string programDir)
    : clock_(clock), programDir_(std::move(programDir)) {}

CSerialPort::~CSerialPort() {
  stop();
  closeDevice();
  if (writeEvent_ >= 0) ::close(writeEvent_);
  if (shutdownEvent_ >= 0) ::close(shutdownEvent_);
}

StationPortFactory serialPortFactory(const Clock& clock, std::string programDir) {
  return [&clock, programDir = std::move(programDir)] {
    return std::make_unique<CSerialPort>(clock, programDir);
  };
}

std::string CSerialPort::devicePath(std::string_view programDir, int portNumber) {
  if (portNumber <= 0) return {};
  std::string link = exchangeDirectory(programDir) + "COM" + std::to_string(portNumber);
  // lstat: a symlink whose adapter is unplugged still names this port, and must not fall
  // back to a built-in port.
  struct stat st;
  if (::lstat(link.c_str(), &st) == 0) return link;
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

bool CSerialPort::open(PortReceiver& receiver, int portNumber) {
  stop();
  closeDevice();
  if (writeEvent_ < 0) writeEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shutdownEvent_ < 0) shutdownEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  openFailure_ = {};
  setupFailure_.reset();
  if (writeEvent_ < 0 || shutdownEvent_ < 0) {
    openFailure_ = {"eventfd()", errno};
    return false;
  }
  drain(writeEvent_);
  drain(shutdownEvent_);
  {
    std::lock_guard lock(writeMutex_);
    stopping_ = false;
    pendingSize_ = 0;
  }
  receiver_ = &receiver;
  portNumber_ = portNumber;
  deviceLost_ = false;
  lossReported_ = false;
  return openDevice(false);
}

bool CSerialPort::openDevice(bool reopening) {
  const std::string path = devicePath(programDir_, portNumber_);
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    openFailure_ = {"open()", errno};
    return false;
  }
  // flock holds against root as well; TIOCEXCL keeps other users' opens out altogether.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    openFailure_ = {"flock()", errno};
    ::close(fd);
    return false;
  }
  ::ioctl(fd, TIOCEXCL);

  bool failed = false;
  PortOperation failedStep = PortOperation::kReadSettings;
  int failedError = 0;
  termios tio;
  if (::tcgetattr(fd, &tio) != 0) {
    failed = true, failedError = errno;
  } else {
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
      failed = true, failedStep = PortOperation::kApplySettings, failedError = errno;
    } else {
      int rts = TIOCM_RTS;
      // A pseudo-terminal has no modem lines.
      if (::ioctl(fd, TIOCMBIS, &rts) != 0 && errno != ENOTTY && errno != EINVAL)
        failed = true, failedStep = PortOperation::kRaiseRts, failedError = errno;
    }
  }
  if (failed) {
    // What came back under the port's name is not a working serial device (a link to the
    // wrong file, say): not back yet. Taking it would report it and feed its bytes to the
    // framer again at every retry.
    if (reopening) {
      ::ioctl(fd, TIOCNXCL);
      ::close(fd);
      return false;
    }
    setupFailure_ = SetupFailure{failedStep, failedError};
  }
  ::tcflush(fd, TCIOFLUSH);
  fd_ = fd;
  // The device is back: its next loss is reported again.
  if (reopening) lossReported_ = false;
  return true;
}

void CSerialPort::closeDevice() {
  if (fd_ < 0) return;
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);  // releases the flock
  fd_ = -1;
}

bool CSerialPort::startMonitor() {
  if (fd_ < 0 || thread_.joinable()) return false;
  monitoring_ = true;
  thread_ = std::thread([this] { monitor(); });
  return true;
}

void CSerialPort::stop() {
  {
    std::lock_guard lock(writeMutex_);
    stopping_ = true;
  }
  if (thread_.joinable()) {
    signal(shutdownEvent_);
    thread_.join();
  }
  monitoring_ = false;
}

void CSerialPort::write(const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  if (n > kMaxWrite) {
    bytesUnsent_ += n;
    return;
  }
  {
    std::lock_guard lock(writeMutex_);
    // Nobody waits for the monitor: what finds no room is dropped and counted, as a write to
    // a device that is gone.
    if (stopping_ || !monitoring_ || deviceLost_ || pendingSize_ + n > pending_.size()) {
      bytesUnsent_ += n;
      return;
    }
    std::memcpy(pending_.data() + pendingSize_, bytes, n);
    pendingSize_ += n;
  }
  signal(writeEvent_);
}

void CSerialPort::wake() {
  if (writeEvent_ >= 0) signal(writeEvent_);
}

int CSerialPort::pollTimeout() const {
  TimePoint due = receiverDue_;
  if (deviceLost_) due = std::min(due, reopenAt_);
  if (due == TimePoint::max()) return -1;
  const auto left = std::chrono::ceil<Millis>(due - clock_.now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

void CSerialPort::monitor() {
  // Frames queued before the monitor started go out at once.
  receiverDue_ = receiver_->serve(clock_.now(), *this);
  for (;;) {
    pollfd fds[3] = {
        {shutdownEvent_, POLLIN, 0}, {deviceLost_ ? -1 : fd_, POLLIN, 0}, {writeEvent_, POLLIN, 0}};
    int ready = ::poll(fds, 3, pollTimeout());
    if (ready < 0) {
      if (errno == EINTR) continue;
      // The monitor cannot wait any more: the station is not served from now on.
      receiver_->portLost(PortOperation::kWait, errno);
      break;
    }
    if (fds[0].revents) break;

    if (deviceLost_) {
      if (clock_.now() >= reopenAt_) {
        if (openDevice(true)) {
          deviceLost_ = false;
          receiver_->portBack();
        } else
          reopenAt_ = clock_.now() + kReopenInterval;
      }
    } else if (fds[1].revents) {
      const bool drained = receiveWaiting();
      if (drained && !deviceLost_ && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)))
        loseDevice(PortOperation::kRead, EIO);
    }

    if (fds[2].revents) {
      drain(writeEvent_);
      if (!writeOut()) break;
    }

    // Every wake-up may concern the station: a frame queued, an acknowledgement read, a
    // partial frame's or a repeat's time.
    receiverDue_ = receiver_->serve(clock_.now(), *this);
  }
  {
    std::lock_guard lock(writeMutex_);
    monitoring_ = false;
    pendingSize_ = 0;
  }
}

bool CSerialPort::receiveWaiting() {
  // One buffer per wake-up: a port that never falls silent must not hold back the writes and
  // the sender, which come next; poll() finds the rest waiting at once.
  ssize_t n;
  do {
    n = ::read(fd_, readBuffer_.data(), readBuffer_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) {
    // End of file on a terminal is a hang-up; any other read error leaves the port unusable.
    loseDevice(PortOperation::kRead, n == 0 ? EIO : errno);
    return true;
  }
  worked(PortOperation::kRead);
  answering_ = true;
  receiver_->received(readBuffer_.data(), static_cast<size_t>(n), *this);
  answering_ = false;
  flushAnswers();
  return static_cast<size_t>(n) < readBuffer_.size();
}

void CSerialPort::writeNow(const uint8_t* bytes, size_t n) {
  if (answering_) {
    // Acknowledgements of one read leave together, a few microseconds later, in one write.
    if (answerSize_ + n > answers_.size()) flushAnswers();
    if (n <= answers_.size()) {
      std::memcpy(answers_.data() + answerSize_, bytes, n);
      answerSize_ += n;
      return;
    }
  }
  if (fd_ < 0 || deviceLost_) {
    bytesUnsent_ += n;
    return;
  }
  // A shutdown asked for meanwhile is still set: the monitor sees it at its next wait.
  writeAll(bytes, n);
}

void CSerialPort::flushAnswers() {
  const size_t n = answerSize_;
  answerSize_ = 0;
  if (n == 0) return;
  if (fd_ < 0 || deviceLost_) {
    bytesUnsent_ += n;
    return;
  }
  writeAll(answers_.data(), n);
}

bool CSerialPort::writeOut() {
  size_t n;
  {
    std::lock_guard lock(writeMutex_);
    n = pendingSize_;
    std::memcpy(writing_.data(), pending_.data(), n);
    pendingSize_ = 0;
  }
  if (n == 0) return true;
  if (deviceLost_) {
    bytesUnsent_ += n;
    return true;
  }

  // The previous write leaves the line first; nothing queued is discarded.
  if (!drainOutput()) return false;
  return writeAll(writing_.data(), n);
}

bool CSerialPort::writeAll(const uint8_t* bytes, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd_, bytes + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd fds[2] = {{shutdownEvent_, POLLIN, 0}, {fd_, POLLOUT, 0}};
      int ready = ::poll(fds, 2, kWriteStallMs);
      if (ready > 0 && fds[0].revents) {
        bytesUnsent_ += n - done;
        return false;
      }
      if (ready == 0) {
        bytesUnsent_ += n - done;
        return true;
      }
      if (ready > 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        bytesUnsent_ += n - done;
        loseDevice(PortOperation::kWrite, EIO);
        return true;
      }
      continue;
    }
    const int err = w < 0 ? errno : EIO;
    bytesUnsent_ += n - done;
    if (err == EIO || err == ENXIO || err == ENODEV)
      loseDevice(PortOperation::kWrite, err);
    else
      reportOnce(PortOperation::kWrite, err);
    return true;
  }
  worked(PortOperation::kWrite);
  return true;
}

bool CSerialPort::drainOutput() {
  // As tcdrain, but bounded and watching the shutdown event: an adapter that wedges without
  // going away must not hold the monitor, and with it shutdown, for ever. The bytes still
  // queued get twice their time at 9600 baud and a second more; then they are given up.
  int queued = 0;
  if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
  const TimePoint deadline = clock_.now() + Millis(2 * queued + 1000);
  while (queued > 0) {
    if (clock_.now() >= deadline) {
      ::tcflush(fd_, TCOFLUSH);
      bytesUnsent_ += static_cast<uint64_t>(queued);
      return true;
    }
    // Sleep about as long as the queued bytes need (1.04 ms each), at most 100 ms at a time.
    pollfd stop{shutdownEvent_, POLLIN, 0};
    if (::poll(&stop, 1, std::clamp(queued + queued / 20 + 1, 1, 100)) > 0) return false;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return true;
  }
  return true;
}

void CSerialPort::loseDevice(PortOperation operation, int err) {
  // Let go at once: an adapter plugged back in gets its old name only once nobody holds it,
  // and writes asked for meanwhile are dropped instead of piling up.
  closeDevice();
  {
    std::lock_guard lock(writeMutex_);
    deviceLost_ = true;
    bytesUnsent_ += pendingSize_;
    pendingSize_ = 0;
  }
  reopenAt_ = clock_.now() + kReopenInterval;
  if (!lossReported_) {
    lossReported_ = true;
    receiver_->portLost(operation, err);
  }
}

void CSerialPort::reportOnce(PortOperation operation, int err) {
  const unsigned bit = 1u << static_cast<unsigned>(operation);
  if (reported_ & bit) return;
  reported_ |= bit;
  receiver_->portFailed(operation, err);
}

}  // namespace txfile
