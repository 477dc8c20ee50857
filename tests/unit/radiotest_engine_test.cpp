// The link test: the rotation of test frames over the chosen online handsets, timer 2, the
// counts and the loss rate in the test list, stopping and clearing, the 65535 limit, the
// answer to a handset's own test request and the stations' link test.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "radiotest/test_engine.h"
#include "support/fakes.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::FakeTimers;
using testing::RecordingBoxes;
using testing::RecordingSender;

constexpr Address kAddress1{0xA0, 0x00, 0x00, 0x01};
constexpr Address kAddress2{0xA0, 0x00, 0x00, 0x02};

struct RecordingPage : TestPageView {
  void setTestCell(int row, int column, const std::string& text) override {
    cells[{row, column}] = text;
  }
  void setStartEnabled(bool enabled) override { startEnabled = enabled; }
  void showLinkTestInfo(const std::string& text) override { linkTestInfo = text; }
  std::string cell(int row, int column) const {
    auto it = cells.find({row, column});
    return it == cells.end() ? "0" : it->second;
  }
  std::map<std::pair<int, int>, std::string> cells;
  bool startEnabled = true;
  std::string linkTestInfo;
};

// A test frame as the handset receives it: type, counter, FFFF, n, handset, n ten times, and
// the address it goes to.
std::string testFrame(int counter, int n, int handset, const Address& to) {
  char head[32];
  std::snprintf(head, sizeof head, "5C%02XFFFF%04X%02X", counter, n, handset);
  std::string text = head;
  char word[8];
  std::snprintf(word, sizeof word, "%04X", n);
  for (int k = 0; k < 10; ++k) text += word;
  char address[16];
  std::snprintf(address, sizeof address, "%02X%02X%02X%02X", to[0], to[1], to[2], to[3]);
  return text + address;
}

class TestEngineTest : public ::testing::Test {
 protected:
  TestEngineTest() {
    // Handsets 001 and 002 at station slot 0, 003 at slot 1; 003 is never heard from.
    handsets.loadListText("001 1\n002 1\n003 2\n", {});
    handsets.check(1, 0, kAddress1);
    handsets.check(2, 1, kAddress2);
    engine.setView(&page);
    engine.fillList();
  }
  // The row of handset 00h in the test list: rows follow the handset list.
  static int row(int handset) { return handset - 1; }
  std::vector<std::string> rowTexts(int handset) const {
    const auto& r = engine.rows()[static_cast<size_t>(row(handset))];
    return {r.begin(), r.end()};
  }
  std::string lastSent() const { return sender.sent.empty() ? "" : sender.sent.back().text; }

  HandsetTable handsets;
  RecordingSender sender;
  ReplySequence sequence;
  FakeTimers timers;
  RecordingBoxes boxes;
  RecordingPage page;
  TestEngine engine{TestEngine::Parts{handsets, sender, sequence, timers, boxes}};
};

TEST_F(TestEngineTest, TwoHandsetsAlternateAndEachFrameWaitsAtMostThreeSeconds) {
  engine.startTest({1, 2});
  EXPECT_TRUE(engine.running());
  EXPECT_FALSE(page.startEnabled);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].text, testFrame(1, 1, 1, kAddress1));
  EXPECT_EQ(sender.sent[0].slot, 0);
  EXPECT_EQ(timers.running.at(kTestRoundTimer), 3000);
  EXPECT_EQ(page.cell(row(1), 1), "1");
  EXPECT_EQ(page.cell(row(1), 2), "1");

  // The confirmation moves on at once: 002, through its own station slot.
  engine.testConfirmed(1, 1);
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[1].text, testFrame(2, 1, 2, kAddress2));
  EXPECT_EQ(sender.sent[1].slot, 1);
  EXPECT_EQ(timers.starts[kTestRoundTimer], 2);

  // No confirmation from 002: after timer 2 it is 001's turn again, with its second frame.
  engine.roundTimerExpired();
  ASSERT_EQ(sender.sent.size(), 3u);
  EXPECT_EQ(sender.sent[2].text, testFrame(3, 2, 1, kAddress1));
  EXPECT_TRUE(timers.isRunning(kTestRoundTimer));
  EXPECT_EQ(rowTexts(2), (std::vector<std::string>{"002", "1", "1", "0", "0", "1", "100.00"}));
  EXPECT_EQ(rowTexts(1), (std::vector<std::string>{"001", "2", "2", "1", "1", "0", "0.00"}));
  EXPECT_EQ(page.cell(row(2), 6), "100.00");
  EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(TestEngineTest, ConfirmationCarriesItsSequenceNumberIntoTheList) {
  engine.startTest({1, 2});
  engine.roundTimerExpired();  // 002 has its frame
  engine.testConfirmed(7, 2);
  EXPECT_EQ(page.cell(row(2), 3), "7");
  EXPECT_EQ(page.cell(row(2), 4), "1");
  EXPECT_EQ(rowTexts(2), (std::vector<std::string>{"002", "1", "1", "7", "1", "0", "0.00"}));
}

TEST_F(TestEngineTest, OneChosenHandsetGetsEveryFrame) {
  engine.startTest({1});
  engine.testConfirmed(1, 1);
  engine.roundTimerExpired();
  ASSERT_EQ(sender.sent.size(), 3u);
  EXPECT_EQ(sender.sent[1].text, testFrame(2, 2, 1, kAddress1));
  EXPECT_EQ(sender.sent[2].text, testFrame(3, 3, 1, kAddress1));
}

TEST_F(TestEngineTest, OnlyCheckedOnlineHandsetsAreTested) {
  engine.startTest({});
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"请选择要测试的设备！"});
  engine.startTest({3});
  EXPECT_EQ(boxes.texts().back(), "请选择在线设备测试！");
  EXPECT_FALSE(engine.running());
  EXPECT_TRUE(page.startEnabled);
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_FALSE(timers.isRunning(kTestRoundTimer));

  // 003 is left out without a word while 002 is online.
  boxes.clear();
  engine.startTest({3, 2});
  EXPECT_TRUE(boxes.texts().empty());
  engine.testConfirmed(1, 2);
  engine.testConfirmed(2, 2);
  ASSERT_EQ(sender.sent.size(), 3u);
  for (const auto& m : sender.sent) EXPECT_EQ(m.to, kAddress2);
}

TEST_F(TestEngineTest, LossRateHasTwoDecimals) {
  engine.startTest({1});
  engine.testConfirmed(1, 1);  // 1 of 1
  engine.roundTimerExpired();  // 1 of 2
  engine.testConfirmed(3, 1);  // 2 of 3
  EXPECT_EQ(rowTexts(1), (std::vector<std::string>{"001", "4", "4", "3", "2", "1", "33.33"}));
}

TEST_F(TestEngineTest, ConfirmationsThatCountForNothingOnlyMoveTheRotation) {
  // Outside a test: ignored.
  engine.testConfirmed(1, 1);
  EXPECT_TRUE(sender.sent.empty());

  engine.startTest({1, 2});    // 001 #1
  engine.testConfirmed(9, 2);  // 002 has had no frame yet: 002 #1
  EXPECT_EQ(rowTexts(2), (std::vector<std::string>{"002", "1", "1", "0", "0", "0", "0"}));
  engine.testConfirmed(9, 5);  // no such handset: 001 #2
  engine.testConfirmed(9, 3);  // 003 is not in the test: 002 #2
  EXPECT_EQ(rowTexts(3), (std::vector<std::string>{"003", "0", "0", "0", "0", "0", "0"}));
  engine.testConfirmed(1, 2);  // 1 of 2: 001 #3
  EXPECT_EQ(rowTexts(2), (std::vector<std::string>{"002", "2", "2", "1", "1", "1", "50.00"}));
  engine.testConfirmed(2, 2);  // 2 of 2: 002 #3
  engine.testConfirmed(3, 2);  // 3 of 3: 001 #4
  engine.testConfirmed(3, 2);  // one more than sent: 002 #4
  EXPECT_EQ(rowTexts(2), (std::vector<std::string>{"002", "4", "4", "3", "3", "0", "0.00"}));
  EXPECT_EQ(sender.sent.size(), 8u);
}

TEST_F(TestEngineTest, StopAndClearCounts) {
  engine.startTest({1, 2});
  engine.testConfirmed(1, 1);
  engine.roundTimerExpired();  // 001 #2 goes out; 002 would be next
  engine.stopTestButton();
  EXPECT_FALSE(engine.running());
  EXPECT_TRUE(page.startEnabled);
  EXPECT_FALSE(timers.isRunning(kTestRoundTimer));
  EXPECT_EQ(engine.fields(79).sentTotal, 0u);
  EXPECT_FALSE(engine.fields(79).chosen);
  // The list keeps what it shows.
  EXPECT_EQ(rowTexts(1), (std::vector<std::string>{"001", "2", "2", "1", "1", "0", "0.00"}));
  engine.roundTimerExpired();
  engine.testConfirmed(1, 2);
  EXPECT_EQ(sender.sent.size(), 3u);

  // A new test starts at its first chosen handset, with fresh numbers.
  engine.startTest({2, 1});
  EXPECT_EQ(lastSent(), testFrame(4, 1, 2, kAddress2));

  // 计数清零 stops and zeroes the list; 开始测试 stays disabled until 停止测试.
  engine.clearCounts();
  EXPECT_FALSE(engine.running());
  EXPECT_FALSE(page.startEnabled);
  for (int h : {1, 2, 3})
    EXPECT_EQ(rowTexts(h),
              (std::vector<std::string>{rowTexts(h)[0], "0", "0", "0", "0", "0", "0"}));
  EXPECT_EQ(page.cell(row(1), 6), "0");
  engine.stopTestButton();
  EXPECT_TRUE(page.startEnabled);
}

TEST_F(TestEngineTest, EventLogSaysEachTestStartedAndWhyItEnded) {
  const std::vector<std::string> events = testing::eventsDuring([&] {
    engine.startTest({2, 1, 3});  // 003 is not online
    engine.stopTestButton();
    engine.stopTestButton();  // nothing runs: nothing to say
    engine.startTest({1});
    engine.clearCounts();
  });
  EXPECT_EQ(events, (std::vector<std::string>{
                        "info: link test started: 2 handsets (001, 002)",
                        "info: link test stopped by the operator",
                        "info: link test started: 1 handset (001)",
                        "info: link test stopped: counts cleared (计数清零)",
                    }));
  EXPECT_EQ(engine.testsStarted(), 2u);
  EXPECT_EQ(engine.testsFinished(), 2u);
}

TEST_F(TestEngineTest, HandsetsLeaveAfter65535FramesAndTheTestEndsWhenNoneIsLeft) {
  engine.startTest({1, 2});
  // Every frame confirmed until 002, the last in the rotation, has had its 65535th.
  for (int frames = 0; engine.fields(78).sendSequence < TestEngine::kLastSequence; ++frames) {
    ASSERT_LT(frames, 4 * 65536) << "the sequence numbers stopped growing";
    const bool to001 = sender.sent.back().to == kAddress1;
    engine.testConfirmed(static_cast<uint16_t>(engine.fields(to001 ? 79 : 78).sendSequence),
                         to001 ? 1 : 2);
    if (sender.sent.size() > 1000) sender.sent.erase(sender.sent.begin(), sender.sent.end() - 1);
  }
  EXPECT_EQ(engine.fields(79).sendSequence, TestEngine::kLastSequence);
  EXPECT_EQ(sender.sent.back().text, testFrame(sequence.last(), 65535, 2, kAddress2));
  EXPECT_EQ(rowTexts(1)[1], "65535");

  // 001 leaves with its counts cleared, then 002: no frame, and the test is over.
  sender.sent.clear();
  engine.testConfirmed(65535, 2);
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_FALSE(engine.running());
  EXPECT_TRUE(page.startEnabled);
  EXPECT_FALSE(timers.isRunning(kTestRoundTimer));
  for (int record : {79, 78}) {
    EXPECT_FALSE(engine.fields(record).chosen);
    EXPECT_EQ(engine.fields(record).sendSequence, 0u);
    EXPECT_EQ(engine.fields(record).sentTotal, 0u);
  }
  EXPECT_EQ(rowTexts(2),
            (std::vector<std::string>{"002", "65535", "65535", "65535", "65535", "0", "0.00"}));
  // A new test starts from 1 again.
  engine.startTest({1});
  EXPECT_EQ(sender.sent.back().text, testFrame(sequence.last(), 1, 1, kAddress1));
}

TEST_F(TestEngineTest, HandsetsTestRequestIsAnsweredWithItsFirstBodyByteRepeated) {
  const std::vector<uint8_t> request = testing::bytesOf("5E 09 12 34 56 78 02 41 42 43 44 45");
  engine.testRequest(request, 1, kAddress2);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].text, "5F0112345678024141414141A0000002");
  EXPECT_EQ(sender.sent[0].slot, 1);
  EXPECT_EQ(sender.sent[0].to, kAddress2);

  // During a test too, without touching its counts; a bare header gets a bare header.
  engine.startTest({1});
  engine.testRequest(testing::bytesOf("5E 00 00 01 00 02 01"), 0, kAddress1);
  EXPECT_EQ(lastSent(), "5F030001000201A0000001");
  EXPECT_EQ(rowTexts(1)[2], "1");

  // An answer must fit one frame (188 bytes): a longer request is not answered.
  const size_t before = sender.sent.size();
  std::vector<uint8_t> longest(188, 0x33), tooLong(189, 0x33);
  longest[0] = tooLong[0] = 0x5E;
  engine.testRequest(longest, 0, kAddress1);
  ASSERT_EQ(sender.sent.size(), before + 1);
  EXPECT_EQ(sender.sent.back().text.size(), 2 * 188u + 8);
  engine.testRequest(tooLong, 0, kAddress1);
  EXPECT_EQ(sender.sent.size(), before + 1);
  EXPECT_EQ(engine.oversizeRequests(), 1u);
}

TEST_F(TestEngineTest, StationLinkTestRestartsTimer3OnlyWhenEveryWordIsZero) {
  std::vector<uint8_t> linkTest(21, 0);
  linkTest[0] = 0xD6;
  linkTest[20] = 0x01;
  engine.linkTest(linkTest);
  EXPECT_FALSE(timers.isRunning(kLinkTestTimer));
  EXPECT_TRUE(sender.sent.empty());

  linkTest[20] = 0x00;
  engine.linkTest(linkTest);
  EXPECT_EQ(timers.running.at(kLinkTestTimer), 2000);
  engine.linkTest(linkTest);
  EXPECT_EQ(timers.starts[kLinkTestTimer], 2);
  engine.linkTestTick();
  engine.linkTestTick();
  EXPECT_EQ(engine.linkTestTicks(), 2u);
  EXPECT_NE(page.linkTestInfo.find("2"), std::string::npos);
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(TestEngineTest, RecordIsTheListUnderItsSheetName) {
  engine.startTest({1});
  const TestRecord r = engine.record();
  EXPECT_EQ(r.sheetName, "点菜机测试结果");
  EXPECT_EQ(r.header, (std::vector<std::string>{"点菜机号", "发送序号", "发送总包数", "接收序号",
                                                "接收总包数", "丢包数", "丢包率"}));
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0], (std::vector<std::string>{"001", "1", "1", "0", "0", "0", "0"}));
  EXPECT_EQ(r.rows[2][0], "003");
}

}  // namespace
}  // namespace txfile
