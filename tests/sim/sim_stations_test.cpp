// The simulated stations and handsets, driven by hand: time is a number we pass in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "common/local_time.h"
#include "sim/app_support.h"
#include "sim/handset_message.h"
#include "sim/stations_app.h"
#include "sim/stations_sim.h"
#include "tests/support/test_support.h"

namespace txfile::sim {
namespace {

using txfile::testing::bytesOf;
using txfile::testing::TempDir;
using txfile::testing::writeFile;

struct Sent {
  int station;
  Frame frame;
};

class FakeIo : public StationsIo {
 public:
  bool sendToGateway(int station, std::span<const uint8_t> bytes) override {
    if (auto f = decodeFrame(bytes))
      sent.push_back({station, *f});
    else
      raw.push_back({bytes.begin(), bytes.end()});
    return true;
  }
  void print(const std::string& json) override { printed.push_back(json); }
  void error(const std::string& text) override { errors.push_back(text); }
  std::string saveTable(int handset, int code, std::span<const uint8_t> records) override {
    if (!saving) return {};
    std::string path = "saved/" + std::to_string(handset) + "/" + std::to_string(code);
    saved[path] = {records.begin(), records.end()};
    return path;
  }
  size_t printedWith(std::string_view s) const {
    return std::count_if(printed.begin(), printed.end(),
                         [&](const std::string& p) { return p.find(s) != p.npos; });
  }
  std::vector<Sent> sent;
  std::vector<std::vector<uint8_t>> raw;
  std::vector<std::string> printed;
  std::vector<std::string> errors;
  bool saving = false;
  std::map<std::string, std::vector<uint8_t>> saved;
};

class SimStations : public ::testing::Test {
 protected:
  SimStations()
      : sim_({{1, 1, 3, "1abcd 3"}, {2, 2, 4, "2abcd 4"}}, {{1, 5, 1}, {2, 6, 2}}, {}, io_, 0.0) {}

  // The gateway sends a data frame with message m to handset h through station st.
  void gatewaySends(int st, int handset, uint8_t seq, const std::vector<uint8_t>& m,
                    double now = 0) {
    Frame f{kKindData, seq, StationsSim::addressOfHandset(handset), kOwnAddress, m};
    sim_.receive(st, encodeFrame(f), now);
  }
  void gatewayAcks(int st, const Frame& data, double now = 0) {
    sim_.receive(st, encodeFrame(Frame{kKindAck, data.seq, data.src, kOwnAddress, {}}), now);
  }
  std::vector<Sent> ofKind(uint8_t kind) const {
    std::vector<Sent> out;
    for (const Sent& s : io_.sent)
      if (s.frame.kind == kind) out.push_back(s);
    return out;
  }
  void run(const char* line, double now = 0) {
    CommandLine parsed = parseCommandLine(line, false);
    ASSERT_TRUE(parsed.command) << parsed.error;
    sim_.execute(*parsed.command, now);
  }

  FakeIo io_;
  StationsSim sim_;
};

TEST_F(SimStations, HandsetsLiveWhereTheGatewayExpectsThem) {
  EXPECT_EQ(sim_.handsetStation(0), 0);
  EXPECT_EQ(sim_.handsetStation(1), 1);
  EXPECT_NE(sim_.handsetAddress(0), sim_.handsetAddress(1));
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(sim_.handsetAddress(i), kOwnAddress);
    EXPECT_NE(sim_.handsetAddress(i), kUnknownAddress);
  }
}

TEST_F(SimStations, AcknowledgesEveryCopyAndAnswersOnce) {
  std::vector<uint8_t> test = messageHead(kTestFrame, 1, 0xFFFF, 0x0107, 5);
  test.insert(test.end(), 20, 0);
  gatewaySends(0, 5, 9, test);
  gatewaySends(0, 5, 9, test);  // the gateway missed the acknowledgement
  EXPECT_EQ(io_.printedWith("\"event\":\"repeat\",\"handset\":5,\"seq\":9,\"new_message\":false"),
            1u);
  auto acks = ofKind(kKindAck);
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[0].frame.seq, 9);
  EXPECT_EQ(acks[0].frame.dst, kOwnAddress);
  EXPECT_EQ(acks[0].frame.src, StationsSim::addressOfHandset(5));
  auto data = ofKind(kKindData);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].frame.payload[0], kTestCnf);
  EXPECT_EQ(be16(data[0].frame.payload, 4), 0x0107);
  EXPECT_EQ(data[0].frame.dst, kOwnAddress);

  // A reply page is kept and printed decoded.
  std::vector<uint8_t> reply = bytesOf("55 02 00 01 00 01 05 01 01 01 31 20 D5 C5 C8 FD");
  reply.resize(30, ' ');
  gatewaySends(0, 5, 10, reply);
  ASSERT_EQ(sim_.pages(0).size(), 1u);
  EXPECT_EQ(sim_.pages(0)[0].lines, std::vector<std::string>{"1 张三"});
  EXPECT_EQ(io_.printedWith("\"event\":\"page\""), 1u);
  // Another message under the same number is taken for a resend, and said to differ.
  reply[11] = '2';
  gatewaySends(0, 5, 10, reply);
  EXPECT_EQ(sim_.pages(0).size(), 1u);
  EXPECT_EQ(io_.printedWith("\"seq\":10,\"new_message\":true"), 1u);
}

TEST_F(SimStations, ResendsUntilAcknowledgedAndGivesUpInTime) {
  run("poweron 5");
  run("poweron 5");  // waits behind the first
  ASSERT_EQ(io_.sent.size(), 1u);
  sim_.tick(kResendSeconds - 0.01);
  EXPECT_EQ(io_.sent.size(), 1u);
  sim_.tick(kResendSeconds);
  ASSERT_EQ(io_.sent.size(), 2u);
  Frame first = io_.sent[0].frame;
  EXPECT_EQ(io_.sent[1].frame.seq, first.seq);

  gatewayAcks(1, first, 0.4);  // heard through the other station: no release
  EXPECT_EQ(io_.sent.size(), 2u);
  gatewayAcks(0, first, 0.4);
  ASSERT_EQ(io_.sent.size(), 3u);  // the second request goes at once
  EXPECT_NE(io_.sent[2].frame.seq, first.seq);

  double t = 0.4;
  while (io_.printedWith("gave_up") == 0 && t < 60) sim_.tick(t += 0.05);
  EXPECT_EQ(io_.sent.size() - 2, static_cast<size_t>(kMaxSends));
  EXPECT_LT(t, kMaxSends * kResendSeconds + 1);
}

TEST_F(SimStations, MovedSilentAndRefusingHandsets) {
  std::vector<uint8_t> block = bytesOf("58 01 00 01 00 01 05 02 01 41");
  run("refuse 5 on");
  gatewaySends(0, 5, 1, block);
  auto data = ofKind(kKindData);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].frame.payload, bytesOf("59 01 00 01 00 01 05 02 00"));

  io_.sent.clear();
  run("move 5 2");
  gatewaySends(0, 5, 2, block);
  EXPECT_TRUE(io_.sent.empty());  // out of range of station 1
  run("silent 5 on");
  gatewaySends(1, 5, 3, block);
  EXPECT_TRUE(io_.sent.empty());
  run("silent 5 off");
  gatewaySends(1, 5, 4, block);
  ASSERT_FALSE(io_.sent.empty());
  EXPECT_EQ(io_.sent[0].station, 1);
}

// A download as the handset sees it: every request (start, each frame, end) confirmed, and the
// table kept as it came, a frame sent again (its confirmation was lost) stored once.
TEST_F(SimStations, ConfirmsADownloadAndKeepsTheTableAsReceived) {
  uint8_t seq = 0;
  double t = 0;
  // The gateway sends a request to handset 5 and acknowledges its confirmation.
  auto exchange = [&](const char* request) {
    io_.sent.clear();
    gatewaySends(0, 5, ++seq, bytesOf(request), t += 0.1);
    auto data = ofKind(kKindData);
    if (data.size() != 1) return std::vector<uint8_t>{};
    gatewayAcks(0, data[0].frame, t);
    return data[0].frame.payload;
  };
  struct Step {
    const char* request;
    const char* confirmation;
  };
  const Step steps[] = {
      {"56 01 00 01 00 01 05 02 03 0A", "57 01 00 01 00 01 05"},
      {"58 01 00 03 00 01 05 03 02 41 42 43 44", "59 02 00 03 00 01 05 03 01"},
      {"58 01 00 03 00 02 05 03 02 45 46", "59 03 00 03 00 02 05 03 01"},
      {"58 01 00 03 00 02 05 03 02 45 46", "59 04 00 03 00 02 05 03 01"},
      {"58 01 00 03 00 03 05 03 01", "59 05 00 03 00 03 05 03 01"},  // an empty record
      {"58 01 00 01 00 01 05 0A 01 32 30 32 34", "59 06 00 01 00 01 05 0A 01"},
      {"5A 01 00 01 00 01 05", "5B 07 00 01 00 01 05"},
  };
  for (const Step& step : steps) EXPECT_EQ(exchange(step.request), bytesOf(step.confirmation));
  std::vector<std::string> tables;
  for (const std::string& p : io_.printed)
    if (p.find("\"event\":\"table\"") != p.npos) tables.push_back(p);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_NE(tables[0].find("\"handset\":5,\"table\":3,\"frames\":3,\"records\":5,\"bytes\":6,"
                           "\"hex\":\"414243444546\""),
            std::string::npos)
      << tables[0];
  EXPECT_NE(
      tables[1].find("\"table\":10,\"frames\":1,\"records\":1,\"bytes\":4,\"hex\":\"32303234\""),
      std::string::npos)
      << tables[1];

  // Saved when asked. A frame out of order is reported and not stored.
  io_.saving = true;
  exchange("58 01 00 02 00 02 05 01 01 41");
  EXPECT_EQ(io_.printedWith("\"event\":\"table_gap\",\"handset\":5,\"table\":1,\"frame\":2,"
                            "\"total\":2,\"expected\":1"),
            1u);
  exchange("58 01 00 02 00 01 05 01 01 41");
  exchange("58 01 00 02 00 02 05 01 01 42");
  EXPECT_EQ(io_.saved["saved/5/1"], bytesOf("41 42"));
  EXPECT_EQ(io_.printedWith("\"file\":\"saved/5/1\""), 1u);

  // A refusing handset answers status 0 and keeps nothing.
  run("refuse 5 on");
  EXPECT_EQ(exchange("58 01 00 01 00 01 05 06 01 43"), bytesOf("59 0B 00 01 00 01 05 06 00"));
  EXPECT_EQ(io_.saved.count("saved/5/6"), 0u);
}

TEST_F(SimStations, EchoesTheChannelCommandOnlyWhileTheSwitchIsOn) {
  sim_.receive(0, bytesOf("43 2D"), 0);
  EXPECT_TRUE(io_.raw.empty());
  run("switch 1 on");
  sim_.receive(0, bytesOf("43 2D"), 0);
  ASSERT_EQ(io_.raw.size(), 1u);
  EXPECT_EQ(io_.raw[0], bytesOf("43 2D"));
  EXPECT_EQ(io_.printedWith("\"event\":\"channel\""), 1u);
}

TEST_F(SimStations, ReportsCommandsForDevicesThatDoNotExist) {
  run("poweron 99");
  run("linktest 7");
  run("move 5 9");
  EXPECT_EQ(io_.errors.size(), 3u);
  EXPECT_TRUE(io_.sent.empty());
}

TEST_F(SimStations, HalfAFrameIsDroppedAfterASecond) {
  sim_.receive(0, bytesOf("FD 0D 01 05"), 0);
  sim_.tick(kPartialFrameSeconds);
  EXPECT_EQ(io_.printedWith("incomplete"), 1u);
  std::vector<uint8_t> test = messageHead(kTestFrame, 1, 0xFFFF, 1, 5);
  gatewaySends(0, 5, 9, test, 1.5);
  EXPECT_EQ(ofKind(kKindAck).size(), 1u);
}

// The program around the simulator: pseudo-terminals, links, and a port that closes.
class SimStationsApp : public ::testing::Test {
 protected:
  SimStationsApp() {
    mkdir((home_.path() + "TXT").c_str(), 0755);
    writeFile(home_.path() + "TXT/点菜机.txt", "005 2\n");
  }
  std::unique_ptr<StationsApp> make(int baud = 0, std::string saveTables = {}) {
    StationsOptions o;
    o.home = home_.path();
    o.readStdin = false;
    o.baud = baud;
    o.saveTables = std::move(saveTables);
    return std::make_unique<StationsApp>(o, out_, err_, [this] { return now_; });
  }
  // The gateway's end of station 1's line.
  int openPort() { return open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); }
  // What the gateway's end reads: at least `want` bytes, waiting up to a second for them
  // (a pty hands bytes over a moment later).
  std::vector<uint8_t> readPort(int fd, size_t want) {
    std::vector<uint8_t> got;
    for (int waited = 0; got.size() < want && waited < 1000;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) {
        waited += 10;
        continue;
      }
      uint8_t buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }
  bool portQuiet(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 20) == 0;
  }
  void writePort(int fd, const Frame& f) {
    auto bytes = encodeFrame(f);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  bool printed(std::string_view s) const { return out_.str().find(s) != std::string::npos; }
  TempDir home_;
  std::string link_ = home_.path() + "TXT/COM3";
  std::ostringstream out_;
  std::ostringstream err_;
  double now_ = 100;
};

TEST_F(SimStationsApp, AClosedPortIsLeftAloneUntilItsRecheck) {
  writeFile(home_.path() + "TXT/基站.txt", "1abcd 3\n");
  std::string link = home_.path() + "TXT/COM3";
  {
    auto app = make();
    ASSERT_TRUE(app->setUp()) << err_.str();
    EXPECT_NE(out_.str().find("\"event\":\"ready\""), std::string::npos);
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    close(fd);
    app->step(0);
    EXPECT_FALSE(app->lineOpen(0));
    app->step(0);
    EXPECT_FALSE(app->linePolled(0));  // no spinning on the hang-up
    app->command("poweron 5");         // frames for a closed line are lost, not queued
    now_ += 0.25;
    app->step(0);
    EXPECT_TRUE(app->linePolled(0));
    EXPECT_FALSE(app->lineOpen(0));

    fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    now_ += 0.25;
    app->step(0);
    EXPECT_TRUE(app->lineOpen(0));
    // Only the handset's next resend arrives: what was sent while closed was not kept.
    auto bytes = readPort(fd, 2);
    ASSERT_GT(bytes.size(), 1u);
    EXPECT_EQ(bytes.size(), bytes[1] + 2u);
    close(fd);
  }
  struct stat st {};
  EXPECT_NE(lstat(link.c_str(), &st), 0);  // our link goes with us
}

// At 9600 baud a station's radio is one channel of 960 bytes a second, both ways. Due times
// follow the channel's schedule however late the loop wakes, so the simulator's own delays
// never count against the gateway.
TEST_F(SimStationsApp, PacedLineKeepsItsOwnSchedule) {
  writeFile(home_.path() + "TXT/基站.txt", "1abcd 3\n");
  auto app = make(9600);
  ASSERT_TRUE(app->setUp()) << err_.str();
  int fd = openPort();
  ASSERT_GE(fd, 0);
  const double byte = 10.0 / 9600;
  std::vector<uint8_t> test = messageHead(kTestFrame, 1, 0xFFFF, 1, 5);
  test.resize(27);
  writePort(fd, Frame{kKindData, 9, StationsSim::addressOfHandset(5), kOwnAddress, test});
  app->step(1000);  // 42 bytes on the air from time 0
  now_ = 100 + 42 * byte - 1e-6;
  app->step(0);
  EXPECT_FALSE(printed("\"dir\":\"in\"")) << "heard before its last byte crossed";
  now_ = 100.2;  // the loop wakes late (before the handset's first resend)
  app->step(0);
  EXPECT_TRUE(printed("{\"time\":0.044,\"event\":\"frame\",\"station\":1,\"dir\":\"in\""))
      << out_.str();
  auto answers = readPort(fd, 15 + 22);  // acknowledgement and confirmation, due long since
  ASSERT_EQ(answers.size(), 15u + 22u);
  auto cnf = decodeFrame(std::span<const uint8_t>(answers).subspan(15));
  ASSERT_TRUE(cnf);

  // The gateway's acknowledgement is on the air: the station's link test, asked for at the
  // same moment, goes after it.
  writePort(fd, Frame{kKindAck, cnf->seq, StationsSim::addressOfHandset(5), kOwnAddress, {}});
  app->step(1000);
  app->command("linktest 1");
  now_ = 100.2 + (15 + 1) * byte - 1e-6;  // its first byte not yet across
  app->step(0);
  EXPECT_TRUE(printed("{\"time\":0.216,\"event\":\"delivered\",\"handset\":5")) << out_.str();
  EXPECT_TRUE(portQuiet(fd));
  now_ = 100.2 + (15 + 36) * byte + 1e-6;
  app->step(0);
  EXPECT_EQ(readPort(fd, 36).size(), 36u);
  close(fd);
}

// An unplugged adapter: the gateway's end hangs up, the name dangles, nothing is polled;
// plugged in again, the name leads to a new working device.
TEST_F(SimStationsApp, UnplugAndPlugTheStationsAdapter) {
  writeFile(home_.path() + "TXT/基站.txt", "1abcd 3\n");
  auto app = make();
  ASSERT_TRUE(app->setUp()) << err_.str();
  int fd = openPort();
  ASSERT_GE(fd, 0);
  app->command("unplug 1");
  EXPECT_FALSE(app->linePlugged(0));
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 0), 1);
  EXPECT_TRUE(p.revents & POLLHUP);
  close(fd);
  struct stat st {};
  ASSERT_EQ(lstat(link_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(stat(link_.c_str(), &st), 0) << "the link should dangle";
  EXPECT_TRUE(printed("\"event\":\"line\",\"station\":1,\"state\":\"unplugged\""));
  app->command("poweron 5");
  EXPECT_TRUE(printed("\"line\":\"closed\""));
  app->step(0);
  EXPECT_FALSE(app->linePolled(0));
  app->command("unplug 1");
  app->command("plug 9");
  EXPECT_NE(err_.str().find("station 1 is unplugged already"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("station 9 is not simulated"), std::string::npos) << err_.str();

  app->command("plug 1");
  EXPECT_TRUE(app->linePlugged(0));
  EXPECT_TRUE(printed("\"state\":\"plugged\""));
  char target[256] = {};
  ASSERT_GT(readlink(link_.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(target, app->linePty(0));
  fd = openPort();
  ASSERT_GE(fd, 0);
  app->command("linktest 1");
  app->step(0);
  auto bytes = readPort(fd, 1);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes[0], kFrameStart);
  close(fd);
  EXPECT_NE(app->linePty(0), "");
  app.reset();
  EXPECT_NE(lstat(link_.c_str(), &st), 0);  // our link goes with us
}

TEST_F(SimStationsApp, SavesTablesWhereAsked) {
  writeFile(home_.path() + "TXT/基站.txt", "1abcd 3\n");
  auto app = make(0, home_.path() + "tables/");
  ASSERT_TRUE(app->setUp()) << err_.str();
  int fd = openPort();
  ASSERT_GE(fd, 0);
  writePort(fd, Frame{kKindData, 1, StationsSim::addressOfHandset(5), kOwnAddress,
                      bytesOf("58 01 00 01 00 01 05 02 02 C3 D7 20 20")});
  app->step(1000);
  const std::string path = home_.path() + "tables/005/2.bin";
  EXPECT_EQ(txfile::testing::readFile(path), "\xC3\xD7  ");
  EXPECT_TRUE(printed("\"file\":\"" + path + "\"")) << out_.str();
  close(fd);
}

// Asked to end while nobody reads what it prints, the program still ends, and tidies up.
TEST_F(SimStationsApp, EndsOnSignalEvenWhenItsOutputIsStuck) {
  writeFile(home_.path() + "TXT/基站.txt", "1abcd 3\n");
  std::string script;
  for (int i = 0; i < 200; ++i) script += "@0 silent 5 on\n";
  writeFile(home_.path() + "script.txt", script);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  fcntl(out[1], F_SETPIPE_SZ, 4096);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    std::string home = home_.path(), scriptPath = home_.path() + "script.txt";
    char* argv[] = {const_cast<char*>("txfile-stations"),
                    const_cast<char*>("--no-stdin"),
                    const_cast<char*>("--home"),
                    home.data(),
                    const_cast<char*>("--script"),
                    scriptPath.data(),
                    nullptr};
    _exit(stationsMain(6, argv));
  }
  close(out[1]);
  // Wait until it is stuck: the link made, the pipe full and the program blocked writing to
  // it (its system call as /proc shows it: the call's number, then its first argument).
  const auto blockedWritingOut = [&] {
    std::ifstream call("/proc/" + std::to_string(child) + "/syscall");
    long number = -1;
    std::string fd;
    call >> number >> fd;  // "running" while it runs: no number
    return (number == SYS_write || number == SYS_writev) && fd == "0x1";
  };
  struct stat st {};
  bool stuck = false;
  for (int i = 0; i < 500 && !(stuck = lstat(link_.c_str(), &st) == 0 && blockedWritingOut()); ++i)
    usleep(10000);
  EXPECT_TRUE(stuck) << "never blocked on its full standard output";
  kill(child, SIGTERM);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 500 && done == 0; ++i) {
    done = waitpid(child, &status, WNOHANG);
    if (done == 0) usleep(10000);
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(out[0]);
  EXPECT_EQ(done, child) << "still running five seconds after SIGTERM";
  EXPECT_NE(lstat(link_.c_str(), &st), 0);
}

TEST_F(SimStationsApp, LeavesFilesThatAreNotLinksAlone) {
  writeFile(home_.path() + "TXT/基站.txt", "1abcd 3\n2abcd 4\n");
  writeFile(home_.path() + "TXT/COM4", "precious");
  auto app = make();
  ASSERT_TRUE(app->setUp());
  EXPECT_EQ(app->lineCount(), 1);
  EXPECT_NE(err_.str().find("COM4 exists and is not a symbolic link"), std::string::npos)
      << err_.str();
  EXPECT_EQ(txfile::testing::readFile(home_.path() + "TXT/COM4"), "precious");
}

TEST_F(SimStationsApp, SaysWhatIsMissing) {
  auto app = make();
  EXPECT_FALSE(app->setUp());
  EXPECT_NE(err_.str().find("cannot read " + home_.path() + "TXT/基站.txt"), std::string::npos)
      << err_.str();

  writeFile(home_.path() + "TXT/基站.txt", "junk\n\n1abcd\n");
  std::ostringstream().swap(err_);
  EXPECT_FALSE(make()->setUp());
  EXPECT_NE(err_.str().find("no base station to simulate"), std::string::npos) << err_.str();
}

// Every event also says when it happened on the wall clock, as the gateway's lines begin.
TEST(SimEventTime, EventsGetTheirLocalTimeAtTheEndAndOtherLinesStayAsTheyAre) {
  const auto origin = std::chrono::system_clock::time_point(std::chrono::seconds(1781688665));
  EXPECT_EQ(withLocalTime("{\"time\":1.500,\"event\":\"ready\"}", origin),
            "{\"time\":1.500,\"event\":\"ready\",\"local_time\":\"" +
                localTimeText(origin + std::chrono::milliseconds(1500)) + "\"}");
  EXPECT_EQ(withLocalTime("{\"n\":1}", origin), "{\"n\":1}");
  EXPECT_EQ(withLocalTime("not json", origin), "not json");
}

}  // namespace
}  // namespace txfile::sim
