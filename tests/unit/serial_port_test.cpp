// CSerialPort and the station link on pseudo-terminals: the test holds the master side, the
// port opens the slave through TXT/COM<n> as it would open an adapter.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "link/serial_port.h"
#include "link/station_link.h"
#include "sim/station_frame.h"
#include "support/fakes.h"
#include "support/pseudo_terminal.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr int kPort = 7;
using testing::Pty;

struct Failure {
  PortOperation operation;
  int error;
  bool lost = false;  // the device went away
  bool operator==(const Failure&) const = default;
};

// Whether a thread of this process is asleep in the kernel (state S: waiting in poll(), for
// one). A thread that spins is running or runnable whenever it is looked at, never asleep.
bool threadAsleep(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t name = text.rfind(')');  // the state follows the thread's name in parentheses
  return name != std::string::npos && name + 2 < text.size() && text[name + 2] == 'S';
}

// Receives on the monitor thread and records the port's failures; the test thread waits for
// what it expects. `whileReporting` runs inside a failure report. The monitor serves its
// receiver once at its start and at the end of every round: `serves` counts them, and
// `monitorThread` is the thread they run on.
struct WaitingReceiver : PortReceiver {
  void received(const uint8_t* b, size_t n, MonitorWriter&) override {
    std::lock_guard lock(m);
    bytes.insert(bytes.end(), b, b + n);
    changed.notify_all();
  }
  TimePoint serve(TimePoint, MonitorWriter&) override {
    monitorThread = ::gettid();
    ++serves;
    return TimePoint::max();
  }
  void portFailed(PortOperation operation, int error) override {
    if (whileReporting) whileReporting();
    std::lock_guard lock(m);
    failures.push_back({operation, error});
  }
  void portLost(PortOperation operation, int error) override {
    if (whileReporting) whileReporting();
    std::lock_guard lock(m);
    failures.push_back({operation, error, true});
  }
  void portBack() override { ++backs; }
  bool waitFor(size_t n) {
    std::unique_lock lock(m);
    return changed.wait_for(lock, 10s, [&] { return bytes.size() >= n; });
  }
  std::vector<Failure> allFailures() {
    std::lock_guard lock(m);
    return failures;
  }
  std::function<void()> whileReporting;
  std::atomic<int> serves{0};
  std::atomic<int> backs{0};
  std::atomic<pid_t> monitorThread{0};
  std::mutex m;
  std::condition_variable changed;
  Bytes bytes;
  std::vector<Failure> failures;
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
  void unplug() { testing::unplug(dir.path(), kPort, pty); }
  void pointComAt(const std::string& target) { testing::pointComAt(dir.path(), kPort, target); }
  // Wakes the monitor and waits until it has gone through a whole round that began after the
  // call, so that whatever the round decides from the clock reflects the clock as it is now.
  // Two wake-ups: the round in progress at the call may have read the clock before it.
  void runMonitorRound(CSerialPort& port) {
    for (int i = 0; i < 2; ++i) {
      const int before = receiver.serves;
      port.wake();
      ASSERT_TRUE(eventually([&] { return receiver.serves > before; }));
    }
  }

  testing::TempDir dir;
  Pty pty;
  testing::ManualClock clock;
  WaitingReceiver receiver;
};

TEST_F(SerialPortTest, BurstArrivesInOrderAndWritesArrive) {
  CSerialPort port(clock, dir.path());
  EXPECT_EQ(CSerialPort::devicePath(dir.path(), kPort), dir.path() + "TXT/COM7");
  ASSERT_TRUE(port.open(receiver, kPort));
  ASSERT_TRUE(port.startMonitor());

  Bytes burst;
  for (int i = 0; i < 50; ++i)
    burst.push_back(static_cast<uint8_t>(0xF0 + i));  // raw: no echo, no CR mapping
  pty.send(burst);
  ASSERT_TRUE(receiver.waitFor(50));
  EXPECT_EQ(receiver.bytes, burst);

  const Bytes frame = testing::bytesOf("FD 0D 01 05 12 34 56 78 00 00 00 00 02 24 FE");
  port.write(frame.data(), frame.size());
  port.write(frame.data(), 3);
  Bytes expected = frame;
  expected.insert(expected.end(), frame.begin(), frame.begin() + 3);
  EXPECT_EQ(pty.read(expected.size()), expected);
  EXPECT_TRUE(receiver.allFailures().empty());
}

TEST_F(SerialPortTest, SecondOpenAndMissingDevicesFailWithoutAReportButSayWhy) {
  CSerialPort first(clock, dir.path()), second(clock, dir.path());
  const auto why = [&](int portNumber) {
    return openFailureText(dir.path(), portNumber, second.openFailure().call,
                           second.openFailure().error);
  };
  const std::string link = dir.path() + "TXT/COM7";
  ASSERT_TRUE(first.open(receiver, kPort));
  EXPECT_FALSE(second.open(receiver, kPort));  // held, even for root
  // Held by this process: no other process to name.
  EXPECT_EQ(why(kPort), link + " -> " + pty.slave() + ": flock(): " + std::strerror(EWOULDBLOCK) +
                            "; held by another program");
  EXPECT_FALSE(second.open(receiver, 0));  // no device for port 0
  EXPECT_EQ(why(0), "port 0 has no device");
  const int missing = 250;
  ASSERT_FALSE(std::filesystem::exists(CSerialPort::devicePath(dir.path(), missing)));
  EXPECT_EQ(CSerialPort::devicePath(dir.path(), missing), "/dev/ttyS249");
  EXPECT_FALSE(second.open(receiver, missing));
  EXPECT_EQ(why(missing), "/dev/ttyS249 (" + dir.path() +
                              "TXT/COM250 does not exist): open(): No such file or directory");
  unplug();  // the link leads nowhere now
  EXPECT_FALSE(second.open(receiver, kPort));
  EXPECT_EQ(why(kPort), link + " -> " + dir.path() +
                            "TXT/unplugged (missing: is the adapter plugged in?): open(): No "
                            "such file or directory");
  EXPECT_TRUE(receiver.allFailures().empty());
}

TEST_F(SerialPortTest, TwoStationsLeadingToOneDeviceAreNamedAsSuch) {
  testing::RecordingBoxes boxes;
  StationLink link(dir.path(), boxes, clock, {}, serialPortFactory(clock, dir.path()));
  std::filesystem::create_symlink(pty.slave(), dir.path() + "TXT/COM8");
  ASSERT_TRUE(link.addStation({"1COM 7", 1, kPort, 1}).opened);
  const StationLink::Added second = link.addStation({"2COM 8", 2, 8, 3});
  EXPECT_FALSE(second.opened);
  const std::string file = dir.path() + "TXT/基站.txt";
  EXPECT_EQ(portOpenFailureText(second.failure, dir.path()),
            "station 2, port 8 (" + file + ":3)\n" + dir.path() + "TXT/COM8 -> " + pty.slave() +
                ": the same device as station 1, port 7 (" + file + ":1), which has it open");
  link.stop();
}

TEST_F(SerialPortTest, ADeviceHeldByAnotherProcessNamesThatProcess) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    ::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  CSerialPort port(clock, dir.path());
  EXPECT_FALSE(port.open(receiver, kPort));
  const std::string why =
      openFailureText(dir.path(), kPort, port.openFailure().call, port.openFailure().error);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_NE(why.find("; held by process " + std::to_string(holder) + ": "), std::string::npos)
      << why;
}

TEST_F(SerialPortTest, StopEndsTheMonitorAndLaterWritesAreDropped) {
  CSerialPort port(clock, dir.path());
  ASSERT_TRUE(port.open(receiver, kPort));
  ASSERT_TRUE(port.startMonitor());
  port.stop();
  const uint8_t b[] = {1, 2, 3};
  port.write(b, 3);  // returns at once: no monitor is left to send it
  EXPECT_EQ(port.bytesUnsent(), 3u);
}

TEST_F(SerialPortTest, VanishedDeviceIsReportedOnceNotSpunOnAndPickedUpAgain) {
  CSerialPort port(clock, dir.path());
  ASSERT_TRUE(port.open(receiver, kPort));
  ASSERT_TRUE(port.startMonitor());

  unplug();
  ASSERT_TRUE(eventually([&] { return port.deviceLost(); }));
  // A monitor still polling the dead descriptor would come back from poll() at once, again
  // and again, and never be found asleep; this one sleeps until the clock reaches the reopen
  // time.
  EXPECT_TRUE(eventually([&] { return threadAsleep(receiver.monitorThread); }));
  const uint8_t lost[] = {9};
  port.write(lost, 1);  // dropped, does not wait for the device
  EXPECT_EQ(port.bytesUnsent(), 1u);

  // Something that is not a serial device under the port's name is not taken for it, and
  // not reported at every retry.
  pointComAt("/dev/null");
  clock.advance(CSerialPort::kReopenInterval);
  runMonitorRound(port);
  EXPECT_TRUE(port.deviceLost());

  Pty again;
  ASSERT_TRUE(again.ok());
  pointComAt(again.slave());
  clock.advance(Millis(1999));
  runMonitorRound(port);
  EXPECT_TRUE(port.deviceLost());  // not yet two seconds since the last try
  clock.advance(Millis(1));
  port.wake();
  ASSERT_TRUE(eventually([&] { return !port.deviceLost(); }));
  again.send({0x11, 0x22});
  ASSERT_TRUE(receiver.waitFor(2));
  EXPECT_EQ(receiver.bytes, (Bytes{0x11, 0x22}));
  const uint8_t out[] = {0x33, 0x44};
  port.write(out, 2);
  EXPECT_EQ(again.read(2), (Bytes{0x33, 0x44}));

  EXPECT_EQ(receiver.allFailures(), (std::vector<Failure>{{PortOperation::kRead, EIO, true}}));
  EXPECT_EQ(receiver.backs, 1);  // once, when it came back: not for the device that was refused
}

TEST_F(SerialPortTest, VanishedDeviceIsLetGoBeforeItIsReported) {
  // Held open during the box, a replugged adapter would come back under another name, and
  // writes would pile up behind a monitor that waits for the user.
  CSerialPort port(clock, dir.path());
  std::atomic<bool> lostWhileReported{false};
  receiver.whileReporting = [&] { lostWhileReported = port.deviceLost(); };
  ASSERT_TRUE(port.open(receiver, kPort));
  ASSERT_TRUE(port.startMonitor());
  unplug();
  ASSERT_TRUE(eventually([&] { return receiver.allFailures().size() == 1; }));
  EXPECT_TRUE(lostWhileReported);
}

TEST_F(SerialPortTest, FailureBoxNamesTheCallTheSystemTextThePortAndTheDevice) {
  struct Case {
    PortOperation operation;
    const char* call;
  } cases[] = {{PortOperation::kReadSettings, "tcgetattr()"},
               {PortOperation::kApplySettings, "tcsetattr()"},
               {PortOperation::kRaiseRts, "ioctl(TIOCMBIS)"},
               {PortOperation::kWait, "poll()"},
               {PortOperation::kRead, "read()"},
               {PortOperation::kWrite, "write()"}};
  const std::string device = dir.path() + "TXT/COM7";
  const StationOrigin origin{2, 7, "/h/TXT/基站.txt", 3};
  for (const Case& c : cases) {
    const BoxRequest box = portFailureBox(origin, dir.path(), c.operation, EIO);
    EXPECT_EQ(box.title, "Application Error");
    EXPECT_EQ(box.icon, BoxIcon::kError);
    EXPECT_EQ(box.text, std::string("WARNING:  ") + c.call +
                            " Failed with the following error: \nInput/output error\nPort: 7\n"
                            "Device: " +
                            device + " -> " + pty.slave() + "\nStation: 2 (/h/TXT/基站.txt:3)\n");
  }
  EXPECT_EQ(portFailureBox({1, 3, "", 0}, dir.path(), PortOperation::kRead, ENXIO).text,
            "WARNING:  read() Failed with the following error: \nNo such device or address\n"
            "Port: 3\nDevice: /dev/ttyS2 (" +
                dir.path() + "TXT/COM3 does not exist)\nStation: 1\n");
}

TEST_F(SerialPortTest, MonitorAcknowledgesADataFrameWhileTheUserInterfaceIsBusy) {
  testing::RecordingBoxes boxes;
  std::atomic<int> wakes = 0;  // counted on the monitor thread
  StationLink link(
      dir.path(), boxes, clock, [&] { ++wakes; }, serialPortFactory(clock, dir.path()));
  testing::RecordingDispatch dispatch;
  link.setDispatch(&dispatch);
  ASSERT_TRUE(link.addStation({"1COM 7", 1, kPort}).opened);

  // Nobody delivers frames here: the user-interface thread is busy elsewhere.
  const Address handset{0x12, 0x34, 0x56, 0x78};
  pty.send(sim::encodeFrame({kKindData, 0x05, kOwnAddress, handset, {0x50, 0x01}}));
  EXPECT_EQ(pty.read(15), testing::bytesOf("FD 0D 01 05 12 34 56 78 00 00 00 00 02 24 FE"));
  ASSERT_TRUE(eventually([&] { return wakes == 1; }));
  EXPECT_EQ(link.frames().waiting(), 1u);
  EXPECT_TRUE(dispatch.got.empty());

  link.deliverFrames();
  ASSERT_EQ(dispatch.got.size(), 1u);
  EXPECT_EQ(dispatch.got[0].message, (Bytes{0x50, 0x01}));
  EXPECT_EQ(dispatch.got[0].from, handset);
  link.stop();
  EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(SerialPortTest, LostStationIsServedAgainWhileItsFailureWaitsForTheUserInterface) {
  testing::RecordingBoxes boxes;
  StationLink link(dir.path(), boxes, clock, {}, serialPortFactory(clock, dir.path()));
  testing::RecordingDispatch dispatch;
  link.setDispatch(&dispatch);
  ASSERT_TRUE(link.addStation({"1COM 7", 1, kPort}).opened);

  const auto& port = static_cast<const CSerialPort&>(link.port(0));  // serialPortFactory's
  unplug();
  ASSERT_TRUE(eventually([&] { return port.deviceLost(); }));
  // The monitor went on: its failure waits in the queue, nobody has shown it.
  EXPECT_EQ(link.frames().waiting(), 1u);
  EXPECT_TRUE(boxes.texts().empty());

  // The adapter comes back as another device behind TXT/COM7: picked up at the next try and
  // served at once, while the user-interface thread has still not taken the failure.
  Pty again;
  ASSERT_TRUE(again.ok());
  pointComAt(again.slave());
  clock.advance(CSerialPort::kReopenInterval);
  link.port(0).wake();
  ASSERT_TRUE(eventually([&] { return !port.deviceLost(); }));
  const Address handset{0x12, 0x34, 0x56, 0x78};
  again.send(sim::encodeFrame({kKindData, 0x05, kOwnAddress, handset, {0x50, 0x01}}));
  EXPECT_EQ(again.read(15), testing::bytesOf("FD 0D 01 05 12 34 56 78 00 00 00 00 02 24 FE"));

  link.deliverFrames();
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_NE(boxes.texts()[0].find("read() Failed"), std::string::npos) << boxes.texts()[0];
  ASSERT_EQ(dispatch.got.size(), 1u);
  link.stop();
}

TEST_F(SerialPortTest, StationSenderRunsOnThePortMonitor) {
  testing::RecordingBoxes boxes;
  StationLink link(dir.path(), boxes, clock, {}, serialPortFactory(clock, dir.path()));
  ASSERT_TRUE(link.addStation({"1COM 7", 1, kPort}).opened);
  const Address handset{0x12, 0x34, 0x56, 0x78};
  const Bytes first = sim::encodeFrame({kKindData, 0x01, handset, kOwnAddress, {0x51}});
  const Bytes second = sim::encodeFrame({kKindData, 0x02, handset, kOwnAddress, {0x52}});

  // Queued while idle: sent at once. Still unacknowledged 200 ms later: sent again.
  link.transmit().sendToHandset(0, Bytes{0x51}, handset);
  link.transmit().sendToHandset(0, Bytes{0x52}, handset);
  EXPECT_EQ(pty.read(first.size()), first);
  clock.advance(TransmitPath::kResendInterval);
  link.port(0).wake();
  EXPECT_EQ(pty.read(first.size()), first);
  // The handset's acknowledgement, read by the same monitor, lets the next frame go.
  pty.send(sim::encodeFrame({kKindAck, 0x01, kOwnAddress, handset, {}}));
  EXPECT_EQ(pty.read(second.size()), second);
  link.stop();
  EXPECT_EQ(link.transmit().counters(0).retransmissions, 1u);
  EXPECT_TRUE(boxes.texts().empty());
}

}  // namespace
}  // namespace txfile
