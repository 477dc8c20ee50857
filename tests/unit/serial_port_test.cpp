// CSerialPort on pseudo-terminals: the test holds the master side, the port opens the
// slave through TXT/COM<n> as it would open an adapter.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "link/serial_port.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr int kPort = 7;

class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
      slave_ = ::ptsname(master_);
  }
  ~Pty() { close(); }
  void close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  bool ok() const { return master_ >= 0 && !slave_.empty(); }
  const std::string& slave() const { return slave_; }
  void send(const Bytes& b) {
    ASSERT_EQ(::write(master_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  }
  // Reads until n bytes have come or nothing more comes for a long while.
  Bytes read(size_t n) {
    Bytes got;
    while (got.size() < n) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      uint8_t buf[256];
      ssize_t r = ::read(master_, buf, sizeof buf);
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

// Receives on the monitor thread; the test thread waits for what it expects.
struct WaitingSink : ReceivedBytesSink {
  void receive(int portNumber, const uint8_t* b, size_t n) override {
    std::lock_guard lock(m);
    ports.push_back(portNumber);
    bytes.insert(bytes.end(), b, b + n);
    changed.notify_all();
  }
  bool waitFor(size_t n) {
    std::unique_lock lock(m);
    return changed.wait_for(lock, 10s, [&] { return bytes.size() >= n; });
  }
  std::mutex m;
  std::condition_variable changed;
  std::vector<int> ports;
  Bytes bytes;
};

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir.path() + "TXT");
    ASSERT_TRUE(pty.ok());
    pointComAt(pty.slave());
  }
  // The adapter is pulled out: its link dangles, as udev leaves it, and the pty goes. The
  // link goes first: the freed pty number may be handed to another program's pty at once,
  // and a port that reopened it would read that program's bytes.
  void unplug() {
    pointComAt(dir.path() + "TXT/unplugged");
    pty.close();
  }
  // Replaces TXT/COM7 at once, as udev replaces an adapter's link.
  void pointComAt(const std::string& target) {
    const std::string link = dir.path() + "TXT/COM" + std::to_string(kPort);
    std::filesystem::remove(link + ".new");
    std::filesystem::create_symlink(target, link + ".new");
    std::filesystem::rename(link + ".new", link);
  }

  testing::TempDir dir;
  Pty pty;
  testing::RecordingBoxes boxes;
  WaitingSink sink;
};

TEST_F(SerialPortTest, BurstArrivesInOrderAndWritesArrive) {
  CSerialPort port(boxes, dir.path());
  EXPECT_EQ(CSerialPort::devicePath(dir.path(), kPort), dir.path() + "TXT/COM7");
  ASSERT_TRUE(port.open(sink, kPort));
  ASSERT_TRUE(port.startMonitor());

  Bytes burst;
  for (int i = 0; i < 50; ++i)
    burst.push_back(static_cast<uint8_t>(0xF0 + i));  // raw: no echo, no CR mapping
  pty.send(burst);
  ASSERT_TRUE(sink.waitFor(50));
  EXPECT_EQ(sink.bytes, burst);
  EXPECT_EQ(sink.ports.front(), kPort);

  const Bytes frame = testing::bytesOf("FD 0D 01 05 12 34 56 78 00 00 00 00 02 24 FE");
  port.write(frame.data(), frame.size());
  port.write(frame.data(), 3);
  Bytes expected = frame;
  expected.insert(expected.end(), frame.begin(), frame.begin() + 3);
  EXPECT_EQ(pty.read(expected.size()), expected);
  EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(SerialPortTest, SecondOpenAndMissingDevicesFailWithoutABox) {
  CSerialPort first(boxes, dir.path()), second(boxes, dir.path());
  ASSERT_TRUE(first.open(sink, kPort));
  EXPECT_FALSE(second.open(sink, kPort));  // held, even for root
  EXPECT_FALSE(second.open(sink, 0));      // no device for port 0
  const int missing = 250;
  ASSERT_FALSE(std::filesystem::exists(CSerialPort::devicePath(dir.path(), missing)));
  EXPECT_EQ(CSerialPort::devicePath(dir.path(), missing), "/dev/ttyS249");
  EXPECT_FALSE(second.open(sink, missing));
  EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(SerialPortTest, StopEndsTheMonitorAndLaterWritesAreDropped) {
  CSerialPort port(boxes, dir.path());
  ASSERT_TRUE(port.open(sink, kPort));
  ASSERT_TRUE(port.startMonitor());
  port.stop();
  const uint8_t b[] = {1, 2, 3};
  port.write(b, 3);  // returns at once: no monitor is left to send it
}

TEST_F(SerialPortTest, VanishedDeviceIsReportedOnceNotSpunOnAndPickedUpAgain) {
  CSerialPort port(boxes, dir.path());
  port.setReopenInterval(50ms);
  ASSERT_TRUE(port.open(sink, kPort));
  ASSERT_TRUE(port.startMonitor());

  unplug();
  ASSERT_TRUE(eventually([&] { return port.deviceLost(); }));
  const uint64_t wakeups = port.monitorWakeups();
  std::this_thread::sleep_for(300ms);
  // A monitor still polling the dead descriptor would wake up thousands of times here;
  // one that only retries the open every 50 ms wakes about six times.
  EXPECT_LT(port.monitorWakeups() - wakeups, 30u);
  const uint8_t lost[] = {9};
  port.write(lost, 1);  // dropped, does not wait for the device

  // Something that is not a serial device under the port's name is not taken for it: no
  // box for its settings at every retry.
  pointComAt("/dev/null");
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(port.deviceLost());

  Pty again;
  ASSERT_TRUE(again.ok());
  pointComAt(again.slave());
  ASSERT_TRUE(eventually([&] { return !port.deviceLost(); }));
  again.send({0x11, 0x22});
  ASSERT_TRUE(sink.waitFor(2));
  EXPECT_EQ(sink.bytes, (Bytes{0x11, 0x22}));
  const uint8_t out[] = {0x33, 0x44};
  port.write(out, 2);
  EXPECT_EQ(again.read(2), (Bytes{0x33, 0x44}));

  EXPECT_EQ(boxes.texts(),
            std::vector<std::string>{"WARNING:  ReadFile() Failed with the following error: "
                                     "\nInput/output error\nPort: 7\n"});
}

// Looks at the port while its box is up: the user may take a long while to close it.
struct PortWatchingBoxes : MessageBoxes {
  using MessageBoxes::show;
  void show(const BoxRequest&) override {
    lostWhileShown = port->deviceLost();
    ++shown;
  }
  CSerialPort* port = nullptr;
  std::atomic<bool> lostWhileShown{false};
  std::atomic<int> shown{0};
};

TEST_F(SerialPortTest, VanishedDeviceIsLetGoBeforeItsBoxIsShown) {
  // Held open during the box, a replugged adapter would come back under another name, and
  // writes would pile up behind a monitor that waits for the user.
  PortWatchingBoxes watching;
  CSerialPort port(watching, dir.path());
  watching.port = &port;
  ASSERT_TRUE(port.open(sink, kPort));
  ASSERT_TRUE(port.startMonitor());
  unplug();
  ASSERT_TRUE(eventually([&] { return watching.shown == 1; }));
  EXPECT_TRUE(watching.lostWhileShown);
}

}  // namespace
}  // namespace txfile
