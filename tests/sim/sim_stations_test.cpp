// The simulated stations and handsets, driven by hand: time is a number we pass in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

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
  size_t printedWith(std::string_view s) const {
    return std::count_if(printed.begin(), printed.end(),
                         [&](const std::string& p) { return p.find(s) != p.npos; });
  }
  std::vector<Sent> sent;
  std::vector<std::vector<uint8_t>> raw;
  std::vector<std::string> printed;
  std::vector<std::string> errors;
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
  std::unique_ptr<StationsApp> make() {
    StationsOptions o;
    o.home = home_.path();
    o.readStdin = false;
    return std::make_unique<StationsApp>(o, out_, err_, [this] { return now_; });
  }
  TempDir home_;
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
    uint8_t buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    ASSERT_GT(n, 1);
    EXPECT_EQ(n, buf[1] + 2);
    close(fd);
  }
  struct stat st {};
  EXPECT_NE(lstat(link.c_str(), &st), 0);  // our link goes with us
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

}  // namespace
}  // namespace txfile::sim
