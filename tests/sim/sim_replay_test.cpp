// Replaying a capture, without pseudo-terminals: the replay's time scale, the plan read from a
// site's day, the station side played against a gateway that the test plays (its frame numbers
// and counters its own), the comparison of messages, and the host's answers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "sim/handset_message.h"
#include "sim/replay_compare.h"
#include "sim/replay_home.h"
#include "sim/replay_host.h"
#include "sim/replay_plan.h"
#include "sim/replay_report.h"
#include "sim/replay_stations.h"
#include "sim/replay_time.h"
#include "sim/station_frame.h"
#include "tests/support/test_support.h"
#include "watch/capture_records.h"

namespace txfile::sim {
namespace {

using watch::Direction;
using watch::HostRecordKind;
using Bytes = std::vector<uint8_t>;

constexpr Address kHandset5{0xA0, 0, 0, 5};
constexpr Address kHandset6{0xA0, 0, 0, 6};
constexpr uint64_t kSecond = 1'000'000'000;
constexpr uint64_t kDayStart = 1'700'000'000 * kSecond;

Bytes gbk(std::string_view utf8) {
  const std::string g = utf8ToGbk(utf8);
  return {g.begin(), g.end()};
}

Bytes with(Bytes head, const Bytes& body) {
  head.insert(head.end(), body.begin(), body.end());
  return head;
}

Bytes powerOnReply(uint8_t counter, std::string_view clock, std::string_view stamp) {
  Bytes m = with(messageHead(kPowerOnReply, counter, 1, 1, 5), Bytes(clock.begin(), clock.end()));
  m = with(m, gbk("      龙门酒店      "));
  m = with(m, Bytes(stamp.begin(), stamp.end()));
  m.push_back(1);
  return m;
}

Bytes reply(uint8_t counter, std::string_view text) {
  return with(messageHead(kReply, counter, 1, 1, 5), with({8, 1, 1}, gbk(text)));
}

// A restaurant's day as its gateway's capture holds it: two stations, handset 005 on the
// first, the host link; and what the site's gateway sent, to play it again.
class SiteDay {
 public:
  struct Sent {
    double at;
    int station;
    Frame frame;
  };

  // `transferSentAgain`: the download's timer sent its frame again before the handset's
  // confirmation came, and the handset confirmed both. `twoInTheTest`: handset 006 is tested
  // too, after 005 in the rotation, and 005 confirmed its last frame before 006's last was sent.
  explicit SiteDay(bool transferSentAgain = false, bool twoInTheTest = false) {
    capture.files = {"day.pcapng"};
    capture.stations = {{1, 3, "/dev/ttyUSB0", 0}, {2, 4, "", 1}};
    capture.hostLink = true;
    file(0.0, HostRecordKind::kStartupFileRead, "基站.txt", "1站一 3\r\n2站二 4\r\n");
    file(0.0, HostRecordKind::kStartupFileRead, "点菜机.txt",
         twoInTheTest ? "005 2\r\n006 2\r\n" : "005 2\r\n");
    file(0.0, HostRecordKind::kTableFileRead, "菜品类别表.txt", "01 凉菜\r\n");
    file(0.0, HostRecordKind::kStartupFileRead, "../../etc/passwd", "x");
    file(1.0, HostRecordKind::kLoginRequestWritten, "DL.txt", "admin ****");
    message(1.0, HostRecordKind::kMessagePosted, 10);
    message(1.2, HostRecordKind::kMessageReceived, 10);
    file(1.2, HostRecordKind::kLoginAnswerRead, "DL.txt", "1\r\n");
    // The power-on: the reply is resent once, the handset acknowledges the second.
    fromHandset(2.0, 1, powerOnRequest(1, 5));
    toHandset(2.002, 1, powerOnReply(1, "\x17\x05\x11\x0C\x1E\x2D", "20240101120000"), false);
    out(2.2, 0, {kKindData, 1, kHandset5, kOwnAddress, sent.back().frame.payload});
    in(2.21, 0, encodeFrame({kKindAck, 1, kOwnAddress, kHandset5, {}}));
    file(2.003, HostRecordKind::kRequestWritten, "T1.txt", "KJ    005");
    message(2.003, HostRecordKind::kMessagePosted, 1);
    in(3.0, 0, {0x55, 0xAA});
    in(3.1, 0, {0xFD, 0x20, 0x00, 0x01});  // broken off
    // A business request, the host's reply, and the reply to the handset.
    fromHandset(4.0, 2, with(messageHead(kCommonReq, 2, 1, 1, 5), {8, 1, 0, 'h', 'i'}));
    file(4.01, HostRecordKind::kRequestWritten, "T1.txt", "hi");
    message(4.01, HostRecordKind::kMessagePosted, 1);
    message(4.5, HostRecordKind::kMessageReceived, 1);
    file(4.5, HostRecordKind::kReplyRead, "R1.txt", "DC   005\r\n1 点菜成功\r\n");
    toHandset(4.51, 2, reply(2, "1 点菜成功"));
    // A download of table 3 (the refresh asked first), each request confirmed.
    message(10.0, HostRecordKind::kMessagePosted, 11);
    message(10.3, HostRecordKind::kMessageReceived, 11);
    file(10.3, HostRecordKind::kTableFileRead, "菜品类别表.txt", "01 凉菜\r\n02 热菜\r\n");
    toHandset(10.4, 3, with(messageHead(kFileStartReq, 1, 1, 1, 5), {3, 10}));
    fromHandset(10.45, 4, fileStartCnf(3, 5));
    const Bytes transfer = with(messageHead(kFileTransferReq, 1, 1, 1, 5),
                                with({3, 2}, gbk("01 凉菜     02 热菜     ")));
    toHandset(10.5, 4, transfer);
    if (transferSentAgain) toHandset(10.51, 40, transfer);
    fromHandset(10.55, 5, fileTransferCnf(4, 5, transfer, 1));
    if (transferSentAgain) fromHandset(10.56, 50, fileTransferCnf(41, 5, transfer, 1));
    toHandset(10.6, 5, messageHead(kFileEndReq, 1, 1, 1, 5));
    fromHandset(10.65, 6, fileEndCnf(5, 5));
    // Two test frames; the operator stopped the test before the second was confirmed.
    for (uint16_t n = 1; n <= 2; ++n) {
      Bytes frame = messageHead(kTestFrame, static_cast<uint8_t>(2 + n), 0xFFFF, n, 5);
      for (int i = 0; i < 10; ++i) frame = with(frame, {0, static_cast<uint8_t>(n)});
      toHandset(20.0 + 0.06 * (n - 1), static_cast<uint8_t>(5 + n), frame);
      const double confirmed = twoInTheTest ? 20.007 + 0.06 * (n - 1) : 20.05 + 0.25 * (n - 1);
      fromHandset(confirmed, static_cast<uint8_t>(6 + n),
                  testCnf(static_cast<uint8_t>(5 + n), 5, frame));
      if (!twoInTheTest) continue;
      Bytes other = messageHead(kTestFrame, static_cast<uint8_t>(2 + n), 0xFFFF, n, 6);
      for (int i = 0; i < 10; ++i) other = with(other, {0, static_cast<uint8_t>(n)});
      toHandset(20.01 + 0.06 * (n - 1), static_cast<uint8_t>(5 + n), other, true, kHandset6);
      if (n == 1)
        fromHandset(20.017, static_cast<uint8_t>(6 + n),
                    testCnf(static_cast<uint8_t>(5 + n), 6, other), kHandset6);
    }
    message(40.0, HostRecordKind::kMessagePosted, 4242);
  }

  watch::Capture capture;
  std::vector<Sent> sent;  // the gateway's data frames, in order

 private:
  void packet(double at, int station, Direction d, Bytes bytes) {
    watch::CapturedPacket p;
    p.number = capture.packets.size() + 1;
    p.timeNs = kDayStart + static_cast<uint64_t>(at * 1e9);
    p.station = station;
    p.direction = d;
    p.bytes.assign(bytes.begin(), bytes.end());
    capture.packets.push_back(std::move(p));
  }
  void in(double at, int station, Bytes bytes) { packet(at, station, Direction::kInbound, bytes); }
  void out(double at, int station, const Frame& f) {
    packet(at, station, Direction::kOutbound, encodeFrame(f));
    if (f.kind == kKindData) sent.push_back({at, station, f});
  }
  void host(double at, const std::string& record) {
    packet(at, -1, Direction::kInbound, {});
    capture.packets.back().host = watch::decodeHostRecord(record);
  }
  void file(double at, HostRecordKind kind, std::string_view name, std::string_view content) {
    std::string r;
    watch::appendFileRecord(r, kind, name, 0, utf8ToGbk(content));
    host(at, r);
  }
  void message(double at, HostRecordKind kind, int64_t lParam) {
    std::string r;
    watch::appendMessageRecord(r, kind, 0, lParam);
    host(at, r);
  }
  // A handset's data frame, and the gateway's acknowledgement.
  void fromHandset(double at, uint8_t seq, const Bytes& m, Address who = kHandset5) {
    in(at, 0, encodeFrame({kKindData, seq, kOwnAddress, who, m}));
    out(at + 0.001, 0, {kKindAck, seq, who, kOwnAddress, {}});
  }
  // The gateway's data frame, and the handset's acknowledgement unless it is left for later.
  void toHandset(double at, uint8_t seq, const Bytes& m, bool acknowledged = true,
                 Address who = kHandset5) {
    out(at, 0, {kKindData, seq, who, kOwnAddress, m});
    if (acknowledged) in(at + 0.005, 0, encodeFrame({kKindAck, seq, kOwnAddress, who, {}}));
  }
};

TEST(ReplayTime, FasterExceptPastTheGatewaysAgeingTimes) {
  auto ns = [](std::vector<double> seconds) {
    std::vector<uint64_t> out;
    for (double s : seconds) out.push_back(static_cast<uint64_t>(s * 1e9));
    return out;
  };
  struct Case {
    const char* what;
    std::vector<double> at;
    double speed;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"as captured", {5, 6, 30}, 1, {0, 1, 25}},
      {"ten times faster", {0, 1, 9}, 10, {0, 0.1, 0.9}},
      {"a pause past 10 s keeps 11", {0, 12}, 10, {0, 11}},
      {"one just past 10 s keeps its length", {0, 10.5}, 10, {0, 10.5}},
      {"past 20 s and 50 s", {0, 25, 90}, 100, {0, 21, 21 + 51}},
      {"across other packets", {0, 5, 12}, 10, {0, 0.5, 11}},
      {"equal times", {3, 3, 3}, 4, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> got = replayTimes(ns(c.at), c.speed);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6) << i;
  }
}

TEST(ReplayPlan, ReadsTheSitesDay) {
  const SiteDay day;
  const ReplayPlan plan = planReplay(day.capture, 1);
  ASSERT_EQ(plan.conversations.size(), 1u);
  const Conversation& c = plan.conversations[0];
  EXPECT_EQ(c.address, kHandset5);
  EXPECT_EQ(c.handset, 5);
  ASSERT_EQ(c.fromGateway.size(), 7u);  // the resend is the same message
  EXPECT_EQ(c.fromGateway[0].acknowledgedFrom, 2);
  EXPECT_EQ(c.fromGateway[1].acknowledgedFrom, 1);
  ASSERT_EQ(c.toGateway.size(), 7u);
  std::vector<int> answers;
  for (const HandsetMessage& m : c.toGateway) {
    answers.push_back(m.answers);
    ASSERT_EQ(m.transmissions.size(), 1u);
    EXPECT_TRUE(m.transmissions[0].acknowledged);
  }
  EXPECT_EQ(answers, (std::vector<int>{-1, -1, 2, 3, 4, 5, 6}));
  // The steps in the order they began: power-on, its reply, the request, its reply, ...
  EXPECT_EQ(c.steps, (std::vector<int>{-1, 0, -2, 1, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7}));

  ASSERT_EQ(plan.copied.size(), 2u);
  EXPECT_FALSE(plan.copied[0].partial);
  EXPECT_TRUE(plan.copied[1].partial);
  EXPECT_DOUBLE_EQ(plan.copied[1].at, 3.1);

  // Only the site's own files are laid out, as they were at the start.
  std::map<std::string, std::string> files(plan.siteFiles.begin(), plan.siteFiles.end());
  EXPECT_EQ(files.size(), 3u);
  EXPECT_EQ(files["菜品类别表.txt"], utf8ToGbk("01 凉菜\r\n"));

  ASSERT_EQ(plan.operatorSteps.size(), 3u);
  EXPECT_EQ(plan.operatorSteps[0].commands, std::vector<std::string>{"login admin ****"});
  EXPECT_EQ(
      plan.operatorSteps[1].commands,
      (std::vector<std::string>{"page 下载", "untick 下载 all", "tick 下载 005", "table 菜品 off",
                                "table 菜品类别 on", "table 菜品套餐 off", "table 推荐菜品 off",
                                "table 退菜理由 off", "table 客户要求 off", "table 短信息编码 off",
                                "click 开始下载"}));
  EXPECT_DOUBLE_EQ(plan.operatorSteps[1].at, 10.0);
  EXPECT_EQ(plan.operatorSteps[2].commands,
            (std::vector<std::string>{"page 测试", "untick 测试 all", "tick 测试 005",
                                      "click 开始测试"}));
  ASSERT_EQ(plan.testStops.size(), 1u);
  EXPECT_EQ(plan.testStops[0].message, 6u);
  EXPECT_DOUBLE_EQ(plan.end, 40.0);
}

// Plays the gateway of a replay: the site's gateway's data frames at their times, with frame
// numbers and counters of its own (and whatever else a test changes), and an acknowledgement
// of every data frame the handsets send at once.
class Replay : public ::testing::Test, public ReplayIo {
 protected:
  static constexpr double kStart = 100;

  void sendToGateway(int station, std::span<const uint8_t> bytes) override {
    handsetSent.push_back({now_, station, {bytes.begin(), bytes.end()}});
    const auto f = decodeFrame(bytes);
    if (f && f->kind == kKindData && f->dst == kOwnAddress && acknowledge)
      pending.push_back({now_ + 0.001, station, Frame{kKindAck, f->seq, f->src, kOwnAddress, {}}});
  }
  void operatorCommand(const std::string& line) override { commands.push_back({now_, line}); }

  // Runs the replay to its end against the site's gateway changed by `change`; what an earlier
  // play() left is cleared first.
  void play(const std::function<void(SiteDay::Sent&)>& change = {}) {
    pending.clear();
    handsetSent.clear();
    commands.clear();
    texts.clear();
    plan = planReplay(day.capture, 1);
    for (SiteDay::Sent s : day.sent) {
      s.at += kStart;
      s.frame.seq = static_cast<uint8_t>(s.frame.seq + 100);
      if (s.frame.payload.size() > 1) s.frame.payload[1] ^= 0x40;  // its own counter
      if (change) change(s);
      if (s.at >= 0) pending.push_back(s);  // a negative time: the gateway does not send it
    }
    StationsReplay replay(plan, *this, kStart);
    for (int steps = 0; !replay.finished() && steps < 10000; ++steps) {
      std::stable_sort(pending.begin(), pending.end(),
                       [](const SiteDay::Sent& a, const SiteDay::Sent& b) { return a.at < b.at; });
      const double next =
          pending.empty() ? replay.nextWake() : std::min(replay.nextWake(), pending.front().at);
      now_ = next;
      if (!pending.empty() && pending.front().at <= next) {
        const SiteDay::Sent s = pending.front();
        pending.erase(pending.begin());
        replay.receive(s.station, encodeFrame(s.frame), now_);
      }
      replay.tick(now_);
    }
    ASSERT_TRUE(replay.finished());
    differences = replay.differences();
    for (const ReplayDifference& d : differences) texts.push_back(differenceText(d, plan));
  }

  struct Heard {
    double at;
    int station;
    Bytes bytes;
  };
  // The handsets' frames of a kind, decoded.
  std::vector<std::pair<double, Frame>> handsetFrames(uint8_t kind) const {
    std::vector<std::pair<double, Frame>> out;
    for (const Heard& h : handsetSent)
      if (auto f = decodeFrame(h.bytes); f && f->kind == kind) out.push_back({h.at, *f});
    return out;
  }

  SiteDay day;
  ReplayPlan plan;
  bool acknowledge = true;
  std::vector<SiteDay::Sent> pending;
  std::vector<Heard> handsetSent;
  std::vector<std::pair<double, std::string>> commands;
  std::vector<ReplayDifference> differences;
  std::vector<std::string> texts;

 private:
  double now_ = kStart;
};

TEST_F(Replay, TheSameGatewayWithItsOwnNumbersDiffersInNothing) {
  play([](SiteDay::Sent& s) {
    if (s.frame.payload[0] == kPowerOnReply) {  // another clock, a renewed stamp
      std::copy_n("\x18\x01\x02\x03\x04\x05", 6, s.frame.payload.begin() + 7);
      std::copy_n("20250101000000", 14, s.frame.payload.begin() + 33);
    }
  });
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(texts);
  // The handset's own messages go out as captured, at their times; the broken-off frame holds
  // the line for a second, so the request after it waits.
  const auto data = handsetFrames(kKindData);
  ASSERT_EQ(data.size(), 7u);
  EXPECT_EQ(data[0].second.payload, powerOnRequest(1, 5));
  EXPECT_DOUBLE_EQ(data[0].first, kStart + 2.0);
  EXPECT_NEAR(data[1].first, kStart + 3.1 + 1.2, 1e-9);
  // The power-on reply is acknowledged from its second transmission on, as at the site, with
  // the gateway's number; every other message at its first.
  const auto acks = handsetFrames(kKindAck);
  ASSERT_EQ(acks.size(), 7u);
  EXPECT_EQ(acks[0].second.seq, 101);
  EXPECT_GE(acks[0].first, kStart + 2.2);
  // The operator logs in, downloads, starts the test and stops it once the last test frame is
  // there; that frame's confirmation waits for the stop.
  std::vector<std::string> said;
  for (const auto& [at, line] : commands) said.push_back(line);
  ASSERT_EQ(said.size(), 1u + 11 + 4 + 2);
  EXPECT_EQ(said.back(), "click 停止测试");
  EXPECT_NEAR(commands.back().first, kStart + 20.06 + 0.1, 1e-9);
  EXPECT_GE(data.back().first, commands.back().first + 0.5);
  EXPECT_EQ(data.back().second.payload, testCnf(7, 5, day.sent.back().frame.payload));
}

// The gateway's test moves its rotation on at any handset's confirmation: a handset that has had
// its last test frame of the run confirms it only after the stop, or one confirmation too many
// would have the gateway send a test frame the site's gateway never sent.
TEST_F(Replay, AHandsetsLastTestFrameIsConfirmedAfterTheStop) {
  day = SiteDay(false, true);
  play();
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(texts);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().second, "click 停止测试");
  const double stop = commands.back().first;
  EXPECT_NEAR(stop, kStart + 20.07 + 0.1, 1e-9);      // after 006's last frame
  std::vector<std::pair<double, int>> confirmations;  // time, frame number
  for (const auto& [at, f] : handsetFrames(kKindData))
    if (f.payload[0] == kTestCnf && f.src == kHandset5)
      confirmations.push_back({at, be16(f.payload, 4)});
  ASSERT_EQ(confirmations.size(), 2u);
  EXPECT_LT(confirmations[0].first, stop);        // frame 1 at once, as at the site
  EXPECT_GE(confirmations[1].first, stop + 0.5);  // frame 2, 005's last, after the stop
}

TEST_F(Replay, ConfirmationsEchoWhatTheGatewaySent) {
  play([](SiteDay::Sent& s) {
    if (s.frame.payload[0] == kFileTransferReq) s.frame.payload[3] = 2;  // frame total 2
  });
  const auto data = handsetFrames(kKindData);
  const auto confirmation = std::find_if(data.begin(), data.end(), [](const auto& d) {
    return d.second.payload[0] == kFileTransferCnf;
  });
  ASSERT_NE(confirmation, data.end());
  EXPECT_EQ(be16(confirmation->second.payload, 2), 2);
  ASSERT_EQ(differences.size(), 1u) << ::testing::PrintToString(texts);
  EXPECT_EQ(differences[0].message, "download frame (table 3, frame 1 of 1)");
  ASSERT_EQ(differences[0].fields.size(), 1u);
  EXPECT_EQ(differences[0].fields[0].field, "frame total");
  EXPECT_EQ(texts[0].find(
                "station 1, handset 005 (A0000005): download frame (table 3, frame 1 of 1) "
                "differs: frame total: the capture has 1, the gateway sent 2 [day.pcapng packet"),
            texts[0].find("station 1"));
}

TEST_F(Replay, EachDifferenceIsNamed) {
  struct Case {
    const char* what;
    std::function<void(SiteDay::Sent&)> change;
    bool acknowledge;
    std::vector<std::string> expected;  // message and what, of each difference in order
  };
  const Case cases[] = {
      {"a reply's text",
       [](SiteDay::Sent& s) {
         if (s.frame.payload[0] == kReply) s.frame.payload = reply(9, "0 暂停点菜");
       },
       true,
       {"reply (AppID 8, page 1 of 1) differs"}},
      {"a hotel name",
       [](SiteDay::Sent& s) {
         if (s.frame.payload[0] == kPowerOnReply) s.frame.payload[20] = 'X';
       },
       true,
       {"power-on reply differs"}},
      {"a message not sent, one not in the capture",
       [](SiteDay::Sent& s) {
         if (s.frame.payload[0] == kFileEndReq) s.frame.payload = reply(9, "?");
       },
       true,
       {"download end not sent", "reply (AppID 8, page 1 of 1) not in the capture"}},
      {"another station",
       [](SiteDay::Sent& s) {
         if (s.frame.payload[0] == kReply) s.station = 1;
       },
       true,
       {"reply (AppID 8, page 1 of 1) differs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    acknowledge = c.acknowledge;
    play(c.change);
    std::vector<std::string> got;
    for (const ReplayDifference& d : differences) got.push_back(d.message + " " + d.what);
    EXPECT_EQ(got, c.expected) << ::testing::PrintToString(texts);
  }
}

// How often the download sends a frame again depends on timing, which is not compared: a frame
// sent again at the site and not here is no difference, nor the other way round, and each
// confirmation answers the frame it answered at the site.
TEST_F(Replay, AFrameTheDownloadSendsAgainIsNoDifference) {
  day = SiteDay(true);
  play([](SiteDay::Sent& s) {
    if (s.frame.payload[0] == kFileTransferReq && s.frame.seq == 140) s.at = -1;
  });
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(texts);
  std::vector<uint8_t> confirmations;
  for (const auto& [at, f] : handsetFrames(kKindData))
    if (f.payload[0] == kFileTransferCnf) confirmations.push_back(f.seq);
  EXPECT_EQ(confirmations, std::vector<uint8_t>{5});  // the second answered what was not sent

  day = SiteDay();
  play([this](SiteDay::Sent& s) {
    if (s.frame.payload[0] == kFileTransferReq)
      pending.push_back(
          {s.at + 0.01, s.station, {kKindData, 99, s.frame.dst, kOwnAddress, s.frame.payload}});
  });
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(texts);
}

TEST_F(Replay, AMissingAcknowledgementIsNamed) {
  acknowledge = false;
  play();
  ASSERT_EQ(differences.size(), 7u) << ::testing::PrintToString(texts);
  EXPECT_EQ(differences[0].message, "acknowledgement of frame 1");
  EXPECT_EQ(differences[0].what, "not sent");
  EXPECT_EQ(differences[0].where.number, 9u);  // the power-on request's packet
}

TEST(ReplayCompare, WhatIsNotCompared) {
  const Bytes site = powerOnReply(1, "\x17\x05\x11\x0C\x1E\x2D", "20240101120000");
  Bytes lab = powerOnReply(99, std::string_view("\x18\x06\x01\x00\x00\x00", 6), "20250101000000");
  EXPECT_TRUE(compareGatewayMessages(site, lab).empty());
  lab = powerOnReply(1, "\x17\x05\x11\x0C\x1E\x2D", "20100211130300");
  EXPECT_TRUE(compareGatewayMessages(site, lab).empty());  // the default stamp is a stamp too
  lab = powerOnReply(1, "\x17\x05\x11\x0C\x1E\x2D", "2010021113030 ");
  ASSERT_EQ(compareGatewayMessages(site, lab).size(), 1u);
  EXPECT_EQ(compareGatewayMessages(site, lab)[0].field, "version stamp");
  const auto text = compareGatewayMessages(reply(1, "1 点菜成功"),
                                           reply(2, "1 点菜成功" + std::string(10, ' ') + "x"));
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].captured, "\"1 点菜成功\"");
  EXPECT_EQ(text[0].sent, "\"1 点菜成功 | x\"");
  const Bytes version =
      with(messageHead(kFileTransferReq, 1, 1, 1, 5), with({10, 1}, gbk("20240101120000")));
  const Bytes renewed =
      with(messageHead(kFileTransferReq, 1, 1, 1, 5), with({10, 1}, gbk("20250505050505")));
  EXPECT_TRUE(compareGatewayMessages(version, renewed).empty());
  EXPECT_EQ(gatewayMessageTitle(version), "download frame (table 10, frame 1 of 1)");
}

TEST(ReplayHost, AnswersAsTheSitesHostDid) {
  const SiteDay day;
  HostReplay host(day.capture);
  HostReplayAnswer a = host.request(1, "KJ    005");
  EXPECT_FALSE(a.answer);  // a notice, which no host answers
  EXPECT_TRUE(a.difference.empty());
  a = host.request(1, "hi");
  EXPECT_TRUE(a.answer);
  EXPECT_EQ(a.file, "R1.txt");
  EXPECT_EQ(a.bytes, utf8ToGbk("DC   005\r\n1 点菜成功\r\n"));
  EXPECT_NEAR(a.delay, 0.49, 1e-6);
  a = host.request(1, "hi");
  EXPECT_FALSE(a.answer);
  EXPECT_EQ(a.difference, "T1.txt was posted once more than the capture holds");

  a = host.operatorLogin();
  EXPECT_EQ(a.bytes, "1\r\n");
  EXPECT_NEAR(a.delay, 0.2, 1e-6);
  a = host.tableRefresh();
  EXPECT_TRUE(a.answer);
  EXPECT_NEAR(a.delay, 0.3, 1e-6);
  ASSERT_EQ(a.tables.size(), 1u);
  EXPECT_EQ(a.tables[0].second, utf8ToGbk("01 凉菜\r\n02 热菜\r\n"));
  EXPECT_TRUE(host.notPosted().empty());
}

TEST(ReplayHost, ARequestWrittenDifferentlyIsNamedWithoutItsContent) {
  const SiteDay day;
  HostReplay host(day.capture);
  host.request(1, "KJ    005");
  const HostReplayAnswer a = host.request(1, "DL 005 zhang 1234");
  EXPECT_TRUE(a.answer);  // the capture's reply all the same
  EXPECT_EQ(a.difference,
            "T1.txt differs from the capture's from byte 0 on (the gateway wrote 17 bytes, the "
            "capture holds 2)");
  ASSERT_EQ(host.notPosted().size(), 2u);  // the login and the refresh
}

TEST(ReplayHome, LaysOutTheSitesFilesAndNeverAnInstallationsOwn) {
  testing::TempDir dir;
  const std::string home = dir.path() + "lab/";
  std::string why;
  ASSERT_TRUE(layOutReplayHome(home, {{"基站.txt", "1    3\r\n"}, {"../x.txt", "no"}}, &why))
      << why;
  EXPECT_EQ(testing::readFile(home + "TXT/基站.txt"), "1    3\r\n");
  EXPECT_EQ(testing::namesIn(home + "TXT"), std::set<std::string>{"基站.txt"});
  struct stat st {};
  ASSERT_EQ(stat(replayOperatorPath(home).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // Laid out again: what the last replay's gateway left there is gone.
  testing::writeFile(home + "TXT/T1.txt", "KJ    005");
  ASSERT_TRUE(layOutReplayHome(home, {{"点菜机.txt", "005 2\r\n"}}, &why)) << why;
  EXPECT_EQ(testing::namesIn(home + "TXT"), std::set<std::string>{"点菜机.txt"});

  const std::string installation = dir.path() + "site/";
  std::filesystem::create_directories(installation + "TXT");
  testing::writeFile(installation + "TXT/基站.txt", "mine");
  EXPECT_FALSE(layOutReplayHome(installation, {{"基站.txt", "theirs"}}, &why));
  EXPECT_EQ(why, installation +
                     "TXT/ exists and was not laid out by a replay; give --home a new directory");
  EXPECT_EQ(testing::readFile(installation + "TXT/基站.txt"), "mine");
}

}  // namespace
}  // namespace txfile::sim
