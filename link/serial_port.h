#pragma once
// One base station's serial port: the device TXT/COM<n> under the program directory when
// that name exists (normally a symlink to the adapter or to a pseudo-terminal), otherwise
// /dev/ttyS<n-1>. Opened exclusively (TIOCEXCL, and flock, which holds against root too),
// raw 9600 8N1 with RTS raised.
//
// One monitor thread waits in poll() on, in this priority, the shutdown eventfd, the port
// and the write eventfd. Received bytes are handed to the sink on the monitor thread, in
// order, and the monitor waits until the sink returns. Writes are queued and performed by
// the monitor; received bytes are never discarded for a write.
//
// A device that goes away (hang-up, EIO, end of file) is reported once with the error box,
// no longer polled, and reopened every 2 seconds until it is back; then reception and
// sending carry on as before.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/clock.h"
#include "link/port_writer.h"
#include "link/received_bytes.h"

namespace txfile {

class MessageBoxes;

inline constexpr std::string_view kPortErrorTitle = "Application Error";

class CSerialPort final : public PortWriter {
 public:
  // Largest single write request.
  static constexpr size_t kMaxWrite = 1024;
  static constexpr Millis kReopenInterval{2000};

  // `boxes` must outlive the port.
  CSerialPort(MessageBoxes& boxes, std::string programDir);
  ~CSerialPort() override;  // stop(), then the device is closed
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // The device for port number n; empty for n <= 0, which has none.
  static std::string devicePath(std::string_view programDir, int portNumber);

  // Opens and sets up the port (a running monitor is stopped first). False when the device
  // cannot be opened or is held by someone else: no box then, the caller has its own. A
  // failed line setting shows the error box and still counts as opened.
  bool open(ReceivedBytesSink& sink, int portNumber);
  // Starts the monitor thread; false when the port is not open or already monitored.
  bool startMonitor();
  // Ends the monitor thread and waits for it. A sink that blocks (a hand-over to the user-
  // interface thread) must be released first, or this waits for it.
  void stop();

  // Queues up to kMaxWrite bytes for the monitor to send and returns. Waits only while
  // earlier requests fill the queue; drops the bytes when the port is not monitored, its
  // device is gone, or the monitor itself is waiting for the receiving side (which may be
  // the caller). Any thread.
  void write(const uint8_t* bytes, size_t n) override;

  int portNumber() const { return portNumber_; }
  bool deviceLost() const { return deviceLost_; }
  // Times the monitor woke up: lets tests see that a lost device is not spun on.
  uint64_t monitorWakeups() const { return wakeups_; }
  // Tests shorten the reopen interval.
  void setReopenInterval(Millis interval) { reopenInterval_ = interval; }

 private:
  bool openDevice(bool reopening);
  void closeDevice();
  void monitor();
  void receiveWaiting();
  bool writeOut();     // false when shutdown was asked while writing
  bool drainOutput();  // false when shutdown was asked while waiting
  void loseDevice(const char* step, int err);
  void errorBox(const char* step, int err);

  MessageBoxes& boxes_;
  const std::string programDir_;
  ReceivedBytesSink* sink_ = nullptr;
  int portNumber_ = 0;
  int fd_ = -1;
  int writeEvent_ = -1;
  int shutdownEvent_ = -1;
  std::thread thread_;
  std::atomic<bool> monitoring_{false};
  std::atomic<bool> deviceLost_{false};
  bool lossReported_ = false;
  TimePoint reopenAt_{};
  Millis reopenInterval_ = kReopenInterval;
  std::atomic<uint64_t> wakeups_{0};

  std::mutex writeMutex_;
  std::condition_variable writeRoom_;
  bool stopping_ = false;
  bool delivering_ = false;
  size_t pendingSize_ = 0;
  std::array<uint8_t, 4 * kMaxWrite> pending_{};
  std::array<uint8_t, 4 * kMaxWrite> writing_{};
  std::array<uint8_t, 256> readBuffer_{};
};

}  // namespace txfile
