#pragma once
// One base station's serial port: the device TXT/COM<n> under the program directory when
// that name exists (normally a symlink to the adapter or to a pseudo-terminal), otherwise
// /dev/ttyS<n-1>. Opened exclusively (TIOCEXCL, and flock, which holds against root too),
// raw 9600 8N1 with RTS raised.
//
// One monitor thread waits in poll() on, in this priority, the shutdown eventfd, the port
// and the write eventfd, with the receiver's next deadline as its time-out. Received bytes
// go to the receiver on the monitor thread, in order; the receiver may write back at once
// from that thread (acknowledgements). Other writes are queued and performed by the
// monitor; received bytes are never discarded for a write. The monitor waits for nobody but
// its own port and events.
//
// A device that goes away (hang-up, EIO, end of file) is reported once, no longer polled,
// and reopened every 2 seconds until it is back; then reception and sending carry on as
// before. Failures are reported to the owner (PortEvents) as the step and errno; the owner
// chooses the words. All timing comes from the injected clock.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/clock.h"
#include "link/port_events.h"
#include "link/port_receiver.h"
#include "link/port_writer.h"

namespace txfile {

class CSerialPort final : public PortWriter, private MonitorWriter {
 public:
  // Largest single write request.
  static constexpr size_t kMaxWrite = 1024;
  static constexpr Millis kReopenInterval{2000};

  // `events` and `clock` must outlive the port.
  CSerialPort(PortEvents& events, const Clock& clock, std::string programDir);
  ~CSerialPort() override;  // stop(), then the device is closed
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // The device for port number n; empty for n <= 0, which has none.
  static std::string devicePath(std::string_view programDir, int portNumber);

  // Opens and sets up the port (a running monitor is stopped first); `receiver` must outlive
  // the monitor. False when the device cannot be opened or is held by someone else: nothing
  // is reported then, the caller has its own box. A failed line setting is reported and the
  // port still counts as opened.
  bool open(PortReceiver& receiver, int portNumber);
  // Starts the monitor thread; false when the port is not open or already monitored.
  bool startMonitor();
  // Ends the monitor thread and waits for it.
  void stop();

  // Queues up to kMaxWrite bytes for the monitor to send and returns. Waits only while
  // earlier requests fill the queue; drops the bytes when the port is not monitored or its
  // device is gone. Any thread but the monitor's own.
  void write(const uint8_t* bytes, size_t n) override;

  // Makes the monitor look at the clock again: after a ManualClock has been moved, say.
  void wake();

  int portNumber() const { return portNumber_; }
  bool deviceLost() const { return deviceLost_; }
  // Times the monitor woke up: lets tests see that a lost device is not spun on.
  uint64_t monitorWakeups() const { return wakeups_; }

 private:
  bool openDevice(bool reopening);
  void closeDevice();
  void monitor();
  int pollTimeout() const;
  void receiveWaiting();
  void writeNow(const uint8_t* bytes, size_t n) override;
  bool writeOut();                                // false when shutdown was asked while writing
  bool writeAll(const uint8_t* bytes, size_t n);  // false when shutdown was asked meanwhile
  bool drainOutput();                             // false when shutdown was asked while waiting
  void loseDevice(PortOperation operation, int err);

  PortEvents& events_;
  const Clock& clock_;
  const std::string programDir_;
  PortReceiver* receiver_ = nullptr;
  int portNumber_ = 0;
  int fd_ = -1;
  int writeEvent_ = -1;
  int shutdownEvent_ = -1;
  std::thread thread_;
  std::atomic<bool> monitoring_{false};
  std::atomic<bool> deviceLost_{false};
  bool lossReported_ = false;
  TimePoint reopenAt_{};
  std::atomic<uint64_t> wakeups_{0};

  std::mutex writeMutex_;
  std::condition_variable writeRoom_;
  bool stopping_ = false;
  size_t pendingSize_ = 0;
  std::array<uint8_t, 4 * kMaxWrite> pending_{};
  std::array<uint8_t, 4 * kMaxWrite> writing_{};
  std::array<uint8_t, 256> readBuffer_{};
};

}  // namespace txfile
