// The request slots and the host's replies, driven through the assembled protocol.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "common/hex_text.h"
#include "host/host_reply_file.h"
#include "protocol/handset_protocol.h"
#include "support/fakes.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::FakeHost;
using testing::FakePowerOn;
using testing::RecordingBoxes;
using testing::RecordingDeviceList;
using testing::RecordingSender;
using testing::TempDir;
using testing::writeFile;

std::string spaces(size_t n) {
  return toHex(std::vector<uint8_t>(n, 0x20));
}

class QueueTest : public ::testing::Test {
 protected:
  QueueTest() {
    SlotTable slots;
    handsets.loadListText("005 1\n012 1\n007 1\n", slots);
  }

  // A common request (kCommonRequest) with page-request flag 0.
  void frame(uint8_t handset, uint16_t total, uint16_t number, uint8_t app, const std::string& data,
             int slot = 0, uint8_t page = 1) {
    std::vector<uint8_t> m{0x54,
                           0,
                           static_cast<uint8_t>(total >> 8),
                           static_cast<uint8_t>(total),
                           static_cast<uint8_t>(number >> 8),
                           static_cast<uint8_t>(number),
                           handset,
                           app,
                           page,
                           0};
    m.insert(m.end(), data.begin(), data.end());
    protocol.dispatcher().dispatch(m, slot, addressOf(handset));
  }
  static Address addressOf(uint8_t handset) { return Address{0x12, 0x34, 0x56, handset}; }
  // The host answers the request that is with it.
  void answer(int slot, const std::string& body) {
    std::string path = dir.path() + "R" + std::to_string(slot + 1) + ".txt";
    writeFile(path, body);
    host.busy = false;
    protocol.replyArrived(slot, HostReplyFile::read(path));
    protocol.queueStep();
  }
  static std::string order(const std::string& id, int items = 1) {
    std::string d = "T012AB1" + id + "waiter-07 x9";
    for (int i = 0; i < items; ++i) d += std::string("10023PORT\0\1\0\0\0\0\0\0HTY", 20);
    return d;
  }

  TempDir dir;
  HandsetTable handsets;
  RecordingSender sender;
  FakeHost host;
  FakePowerOn powerOn;
  testing::FixedWallClock clock{std::tm{}};
  RecordingBoxes boxes;
  RecordingDeviceList rows;
  testing::ManualClock ticks;
  HandsetProtocol protocol{{handsets, sender, host, powerOn, clock, boxes, rows, ticks}};
};

TEST_F(QueueTest, HandsetsAddedGetRowsAndSlots) {
  EXPECT_EQ(rows.rows, (std::vector<std::pair<int, int>>{{0, 5}, {1, 12}, {2, 7}}));
  EXPECT_EQ(protocol.requests().slot(1).handset, 12);
  EXPECT_FALSE(protocol.requests().slot(3).owned);
}

TEST_F(QueueTest, FramesOutOfOrderAreIgnoredUntilTheRightOneComes) {
  frame(5, 3, 1, 2, "one,");
  frame(5, 3, 3, 2, "three");
  frame(5, 3, 2, 2, "two,");
  EXPECT_TRUE(host.handed.empty());
  frame(5, 3, 3, 2, "three", 4);
  ASSERT_EQ(host.handed.size(), 1u);
  EXPECT_EQ(host.handed[0].file, "one,two,three");
  EXPECT_EQ(host.handed[0].slot, 4);  // the station of the request's last frame
}

TEST_F(QueueTest, BusinessRequestIsHandedOverByteForByte) {
  std::string a(40, 'a'), b(40, '\xB5'), c = std::string("\0\r\n\xFF", 4) + std::string(8, 'c');
  frame(12, 3, 1, 1, a, 2);
  frame(12, 3, 2, 1, b, 2);
  frame(12, 3, 3, 1, c, 2);
  ASSERT_EQ(host.handed.size(), 1u);
  EXPECT_EQ(host.handed[0].slot, 2);
  EXPECT_EQ(host.handed[0].file.size(), 92u);
  EXPECT_EQ(host.handed[0].file, a + b + c);
  EXPECT_FALSE(protocol.requests().slot(1).inUse);
  EXPECT_EQ(protocol.requests().current().handset, 12);
  EXPECT_EQ(protocol.requests().current().address, addressOf(12));
}

TEST_F(QueueTest, ResetsAndRestarts) {
  frame(5, 3, 1, 2, "old");
  frame(5, 2, 2, 2, "x");  // another frame total: the request is gone
  EXPECT_FALSE(protocol.requests().slot(0).inUse);
  frame(5, 3, 2, 2, "y");  // and stays gone until a first frame
  EXPECT_FALSE(protocol.requests().slot(0).inUse);

  frame(5, 2, 1, 2, "first");
  frame(5, 2, 1, 2, "again");  // a first frame starts afresh
  frame(5, 2, 2, 2, "+");
  ASSERT_EQ(host.handed.size(), 1u);
  EXPECT_EQ(host.handed[0].file, "again+");
}

TEST_F(QueueTest, OverflowingRequestIsDroppedWhole) {
  std::string part(200, 'p');
  for (int n = 1; n <= 5; ++n) frame(7, 6, static_cast<uint16_t>(n), 2, part);  // 1000 bytes held
  EXPECT_EQ(protocol.requests().slot(2).byteCount, 1000);
  frame(7, 6, 6, 2, part);  // 1200 would not fit
  EXPECT_FALSE(protocol.requests().slot(2).inUse);
  EXPECT_TRUE(host.handed.empty());

  frame(7, 2, 1, 2, std::string(1000, 'q'));
  frame(7, 2, 2, 2, std::string(26, 'r'));  // exactly 1026
  ASSERT_EQ(host.handed.size(), 1u);
  EXPECT_EQ(host.handed[0].file.size(), 1026u);
}

TEST_F(QueueTest, WhileTheHostIsBusyTheOldestRequestWaitsFirst) {
  host.busy = true;
  frame(7, 2, 1, 2, "seven,");  // slot 2 begins first
  frame(5, 2, 1, 2, "five,");   // slot 0 begins later
  frame(5, 2, 2, 2, "done");
  frame(7, 2, 2, 2, "done");
  frame(12, 1, 1, 2, "twelve");
  EXPECT_TRUE(host.handed.empty());

  answer(0, "h\nok\n");
  answer(0, "h\nok\n");
  answer(0, "h\nok\n");
  ASSERT_EQ(host.handed.size(), 3u);
  EXPECT_EQ(host.handed[0].file, "seven,done");
  EXPECT_EQ(host.handed[1].file, "five,done");
  EXPECT_EQ(host.handed[2].file, "twelve");
}

TEST_F(QueueTest, AgeingDropsRequestsWhoseHandsetFellSilent) {
  frame(5, 2, 1, 2, "a");
  ticks.advance(RequestQueue::kLife - Millis(10));
  frame(5, 2, 1, 2, "b");  // its own frame makes it young again
  ticks.advance(RequestQueue::kLife - Millis(10));
  protocol.age(ticks.now());
  EXPECT_TRUE(protocol.requests().slot(0).inUse);
  frame(12, 2, 1, 2, "other");  // another handset's frame does not
  EXPECT_EQ(protocol.nextAgeing(), ticks.now() + Millis(10));
  ticks.advance(Millis(10));
  protocol.age(ticks.now());
  EXPECT_FALSE(protocol.requests().slot(0).inUse);
  EXPECT_TRUE(protocol.requests().slot(1).inUse);
}

TEST_F(QueueTest, ResentOrderIsAnsweredDirectlyUntilTheHostRefusesIt) {
  frame(12, 1, 1, 8, order("ORDER001"), 3);
  ASSERT_EQ(host.handed.size(), 1u);
  EXPECT_EQ(host.handed[0].file.substr(0, 10), "DC   012\r\n");
  EXPECT_EQ(host.handed[0].file.size(), 104u);
  answer(3, "DC   012\r\n1 ok\r\n");  // taken
  size_t sentBefore = sender.sent.size();

  frame(12, 1, 1, 8, order("ORDER001"), 1);
  EXPECT_EQ(host.handed.size(), 1u);
  EXPECT_FALSE(host.busy);
  ASSERT_EQ(sender.sent.size(), sentBefore + 1);
  // 0x55, next sequence, 1, 1, handset 12, AppID 8, one page of 1, 点菜成功.
  EXPECT_EQ(sender.sent.back().text,
            "5502000100010C080101"
            "B5E3B2CBB3C9B9A6"
            "1234560C");
  EXPECT_EQ(sender.sent.back().slot, 1);

  frame(12, 1, 1, 8, order("ORDER002"), 1);
  answer(1, "DC   012\r\n2 busy\r\n");  // refused: the order may come again
  frame(12, 1, 1, 8, order("ORDER002"), 1);
  ASSERT_EQ(host.handed.size(), 3u);
  EXPECT_EQ(host.handed[2].file.substr(host.handed[2].file.size() - 10, 8), "ORDER002");
}

TEST_F(QueueTest, OrderNotHandedOverIsNotRememberedAndTheNextRequestGoesAtOnce) {
  host.busy = true;
  frame(12, 1, 1, 8, order("ORDER003"), 1);
  frame(5, 1, 1, 2, "next", 0);
  host.busy = false;
  host.refuses = true;  // TXT/ not writable, or the host gone
  protocol.queueStep();
  ASSERT_EQ(host.handed.size(), 2u);  // the failed order left nothing waiting for the host
  EXPECT_EQ(host.handed[1].file, "next");
  EXPECT_FALSE(protocol.requests().slot(0).inUse);
  EXPECT_FALSE(protocol.requests().slot(1).inUse);

  // The handset sends the order again: it goes to the host, the gateway confirms nothing.
  host.refuses = false;
  const size_t sentBefore = sender.sent.size();
  frame(12, 1, 1, 8, order("ORDER003"), 1);
  ASSERT_EQ(host.handed.size(), 3u);
  EXPECT_EQ(host.handed[2].file, host.handed[0].file);
  EXPECT_EQ(sender.sent.size(), sentBefore);
  // Now that the host has it, a further copy is confirmed directly.
  answer(1, "DC   012\r\n1 ok\r\n");
  frame(12, 1, 1, 8, order("ORDER003"), 1);
  EXPECT_EQ(host.handed.size(), 3u);
  EXPECT_EQ(sender.sent.back().text.substr(20, 16), "B5E3B2CBB3C9B9A6");
}

TEST_F(QueueTest, ShortOrderIsDroppedAndTheNextRequestServed) {
  host.busy = true;
  frame(5, 1, 1, 8, std::string(26, 'o'));
  frame(12, 1, 1, 2, "next");
  host.busy = false;
  protocol.queueStep();
  ASSERT_EQ(host.handed.size(), 1u);
  EXPECT_EQ(host.handed[0].file, "next");
  EXPECT_FALSE(protocol.requests().slot(0).inUse);
}

TEST_F(QueueTest, ClearedOrderIdentifierCountsAsTaken) {
  frame(5, 1, 1, 8, order(std::string(8, '\xFF')));
  EXPECT_TRUE(host.handed.empty());
  EXPECT_EQ(sender.sent.size(), 1u);
}

TEST_F(QueueTest, LoginReplyUpdatesTheDeviceList) {
  frame(7, 1, 1, 1, "user pass");
  answer(0, "DL   007\r\n1 \xD5\xC5\xC8\xFD\r\n");  // 张三
  ASSERT_EQ(sender.sent.size(), 1u);
  // Page 1 of one page, whose first display line is the status line.
  EXPECT_EQ(sender.sent[0].text,
            "55010001000107010101"
            "3120D5C5C8FD" +
                spaces(14) + "12345607");
  ASSERT_EQ(rows.states.size(), 1u);
  EXPECT_EQ(rows.states[0], std::make_tuple(7, true, std::string("张三")));

  struct Case {
    std::string body;
    std::vector<std::tuple<int, bool, std::string>> states;
  } cases[] = {
      {"DL   012\r\n0 \xD5\xC5\r\n", {{12, false, " "}}},
      {"DL   012\r\n1\r\n", {{12, false, " "}}},    // too short to log in
      {"DL   012\r\nx z\r\n", {{12, false, " "}}},  // not a digit: 0
      {"DL 012\r\n1 a\r\n", {}},                    // head line too short
      {"DC   012\r\n1 a\r\n", {}},                  // another kind
  };
  for (auto& c : cases) {
    rows.states.clear();
    frame(12, 1, 1, 1, "u p");
    answer(0, c.body);
    EXPECT_EQ(rows.states, c.states) << c.body;
  }
}

TEST_F(QueueTest, ReplyShapesFollowAppIdAndPageId) {
  frame(5, 1, 1, 0, "q", 0, 1);  // AppID 0: short reply without AppID and pages
  answer(0, "h\nab\n");
  EXPECT_EQ(sender.sent.back().text, "530100010001056162" + spaces(18) + "12345605");

  frame(5, 1, 1, 2, "q", 0, 2);  // a two-page reply, page 2 wanted
  answer(0, "h\n1\n2\n3\n4\n5\n6\n");
  EXPECT_EQ(sender.sent.back().text.substr(0, 20), "55020001000105020202");
  EXPECT_EQ(protocol.hostReply().lastTotalPages(), 2);

  frame(5, 1, 1, 2, "q", 0, 0);  // PageID 0: no text, the previous reply's page count
  answer(0, "h\n1\n");
  EXPECT_EQ(sender.sent.back().text,
            "55030001000105020200"
            "12345605");

  frame(5, 1, 1, 2, "q", 0, 3);  // page 3 of a 2-page reply
  answer(0, "h\n1\n2\n3\n4\n5\n6\n");
  EXPECT_EQ(sender.sent.back().text,
            "55040001000105020203"
            "12345605");
}

TEST_F(QueueTest, UnreadableReplyStillAnswersTheHandsetWithOneBox) {
  frame(12, 1, 1, 8, order("ORDER009"), 2);
  host.busy = false;
  protocol.replyArrived(2, HostReplyFile::read(dir.path() + "R3.txt"));  // the host wrote nothing
  EXPECT_EQ(sender.sent.back().text,
            "5501000100010C080001"
            "1234560C");
  EXPECT_EQ(sender.sent.back().slot, 2);
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"读取文件出错！\n" + dir.path() +
                                                    "R3.txt: No such file or directory"});

  // A reply that needs neither text nor head line does not miss the file.
  boxes.clear();
  frame(5, 1, 1, 2, "q", 0, 0);
  host.busy = false;
  protocol.replyArrived(0, HostReplyFile::read(dir.path() + "R1.txt"));
  EXPECT_EQ(sender.sent.back().text,
            "55020001000105020000"
            "12345605");
  EXPECT_TRUE(boxes.texts().empty());
}

}  // namespace
}  // namespace txfile
