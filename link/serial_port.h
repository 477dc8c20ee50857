#pragma once
// One base station's serial port: the device TXT/COM<n> under the program directory when
// that name exists (normally a symlink to the adapter or to a pseudo-terminal), otherwise
// /dev/ttyS<n-1>. Opened exclusively (TIOCEXCL, and flock, which holds against root too),
// raw 9600 8N1 with RTS raised.
//
// One monitor thread waits in poll() on, in this priority, the shutdown eventfd, the port
// and the write eventfd, with the time the receiver next needs to run as its time-out.
// Received bytes go to the receiver on the monitor thread, in order; what the receiver writes
// back at once (acknowledgements) leaves in one write per read. The receiver is run at every
// wake-up (PortReceiver::serve), so the station's sender lives on the same thread and a
// frame's acknowledgement releases it without another thread waking. Other writes are queued
// and performed by the monitor; received bytes are never discarded for a write, and a wake-up
// reads at most one buffer before it writes, so a port that never falls silent cannot hold
// the writes back. The monitor waits for nobody but its own port and events. Bytes that could
// not be written are counted, never dropped silently.
//
// A device that goes away (hang-up, EIO, end of file) is reported once, no longer polled,
// and reopened every 2 seconds, following TXT/COM<n> anew each time, until it is back; then
// reception and sending carry on as before. Failures go to the receiver as the step and errno
// (PortReceiver::portFailed), which passes them on without waiting; whoever talks to the user
// chooses the words. All timing comes from the injected clock.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/clock.h"
#include "link/port_receiver.h"
#include "link/station_port.h"

namespace txfile {

class CSerialPort final : public StationPort, private MonitorWriter {
 public:
  // Largest single write request.
  static constexpr size_t kMaxWrite = 1024;
  static constexpr Millis kReopenInterval{2000};

  // `clock` must outlive the port.
  CSerialPort(const Clock& clock, std::string programDir);
  ~CSerialPort() override;  // stop(), then the device is closed
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // The device for port number n; empty for n <= 0, which has none.
  static std::string devicePath(std::string_view programDir, int portNumber);

  // Opens and sets up the port (a running monitor is stopped first); `receiver` must outlive
  // the monitor. False when the device cannot be opened or is held by someone else
  // (openFailure() says why). A line setting that fails leaves the port opened and is kept
  // in setupFailure() for the caller, which reports it on its own thread at once.
  bool open(PortReceiver& receiver, int portNumber) override;
  // Starts the monitor thread; false when the port is not open or already monitored.
  bool startMonitor() override;
  // Ends the monitor thread and waits for it.
  void stop() override;

  // Queues up to kMaxWrite bytes for the monitor to send and returns at once. Drops them
  // (counted in bytesUnsent) when the port is not monitored, its device is gone or earlier
  // requests fill the queue. Any thread but the monitor's own.
  void write(const uint8_t* bytes, size_t n) override;

  // Makes the monitor run the receiver and look at the clock again (a frame was queued, or a
  // test's manual clock has been moved). Any thread.
  void wake() override;

  const OpenFailure& openFailure() const override { return openFailure_; }
  // The line setting that failed in the last open() that succeeded, if one did.
  const std::optional<SetupFailure>& setupFailure() const override { return setupFailure_; }

  int portNumber() const override { return portNumber_; }
  bool isOpen() const override { return monitoring_ && !deviceLost_; }
  bool deviceLost() const { return deviceLost_; }
  // Bytes that were to be written but never reached the device: it was gone or not open,
  // it took nothing for 500 ms, the write failed, or they were still queued in a device that
  // stalled.
  uint64_t bytesUnsent() const override { return bytesUnsent_; }

 private:
  bool openDevice(bool reopening);
  void closeDevice();
  void monitor();
  int pollTimeout() const;
  bool receiveWaiting();  // true when nothing more is waiting
  void writeNow(const uint8_t* bytes, size_t n) override;
  void flushAnswers();
  bool writeOut();                                // false when shutdown was asked while writing
  bool writeAll(const uint8_t* bytes, size_t n);  // false when shutdown was asked meanwhile
  bool drainOutput();                             // false when shutdown was asked while waiting
  void loseDevice(PortOperation operation, int err);
  // Reports a failure that leaves the device in place, once until the step works again.
  void reportOnce(PortOperation operation, int err);
  void worked(PortOperation operation) { reported_ &= ~(1u << static_cast<unsigned>(operation)); }

  const Clock& clock_;
  const std::string programDir_;
  PortReceiver* receiver_ = nullptr;
  TimePoint receiverDue_ = TimePoint::max();  // monitor thread
  int portNumber_ = 0;
  int fd_ = -1;
  OpenFailure openFailure_;
  std::optional<SetupFailure> setupFailure_;
  int writeEvent_ = -1;
  int shutdownEvent_ = -1;
  std::thread thread_;
  std::atomic<bool> monitoring_{false};
  std::atomic<bool> deviceLost_{false};
  bool lossReported_ = false;
  unsigned reported_ = 0;  // failures reported and not yet followed by success, by step
  TimePoint reopenAt_{};
  std::atomic<uint64_t> bytesUnsent_{0};

  std::mutex writeMutex_;
  bool stopping_ = false;
  size_t pendingSize_ = 0;
  std::array<uint8_t, 4 * kMaxWrite> pending_{};
  std::array<uint8_t, 4 * kMaxWrite> writing_{};
  std::array<uint8_t, 1024> readBuffer_{};
  // What the receiver answers while it handles one read; written when it returns.
  bool answering_ = false;
  size_t answerSize_ = 0;
  std::array<uint8_t, 2048> answers_{};
};

// The gateway's ports: a CSerialPort for each station slot.
StationPortFactory serialPortFactory(const Clock& clock, std::string programDir);

}  // namespace txfile
