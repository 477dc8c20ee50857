// Answers from the host that come late or never. A reply goes to its handset before the next
// request goes out. A request the host leaves unanswered is given up after 20 seconds, and the
// next one goes out. A late answer, the reply to an earlier request of the same station come
// while another handset's request is with the host, reaches neither handset and leaves the wait
// for the real answer as it was. The host link and the handset protocol together, with manual
// timers.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/host_link.h"
#include "protocol/handset_protocol.h"
#include "support/fakes.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::writeFile;

class LateReplyTest : public ::testing::Test {
 protected:
  LateReplyTest() {
    ::mkdir((dir.path() + "TXT").c_str(), 0755);
    handsets.loadListText("005 1\n012 1\n007 2\n", SlotTable{});
    link.setReplies(&protocol);
  }

  // A one-frame request of `app` from `handset` through a station slot (exchange number
  // slot + 1).
  void request(uint8_t handset, uint8_t app, const std::string& data, int slot = 0) {
    std::vector<uint8_t> m{0x54, 0, 0, 1, 0, 1, handset, app, 1, 0};
    m.insert(m.end(), data.begin(), data.end());
    protocol.dispatcher().dispatch(m, slot, addressOf(handset));
  }
  // An order with its own identifier: a remembered one would be confirmed by the gateway.
  void order(uint8_t handset) {
    const std::string id = "ORDER" + std::to_string(100 + orders_++);
    request(handset, kOrderApp, "T012AB1" + id + "waiter-07 x9" + std::string(20, '1'));
  }
  static Address addressOf(uint8_t handset) { return Address{0x12, 0x34, 0x56, handset}; }
  void hostAnswers(const std::string& reply) {
    writeFile(files.replyPath(1), reply);
    protocol.hostAnswered(link.onHostMessage(1));
  }

  testing::TempDir dir;
  testing::RecordingBoxes boxes;
  testing::RecordingPoster poster;
  testing::FakeTimers timers;
  testing::FixedWallClock wall{std::tm{}};
  testing::ManualClock ticks;
  ExchangeFiles files{dir.path(), boxes, wall};
  HostLink link{files, poster, timers, boxes};
  HandsetTable handsets;
  testing::RecordingSender sender;
  testing::FakePowerOn powerOn;
  testing::RecordingDeviceList rows;
  HandsetProtocol protocol{{handsets, sender, link, powerOn, wall, boxes, rows, ticks}};

 private:
  int orders_ = 0;
};

TEST_F(LateReplyTest, UnansweredRequestIsGivenUpAfterTwentySecondsAndTheNextOneGoesOut) {
  request(5, kLoginApp, "005 1234");     // station slot 0: exchange number 1
  request(7, kLoginApp, "007 3456", 1);  // station slot 1: waits while the host has 005's
  EXPECT_EQ(poster.posted, std::vector<int64_t>{1});
  EXPECT_EQ(timers.running.at(kHostWaitTimer), 20000);
  EXPECT_FALSE(std::filesystem::exists(files.requestPath(2)));

  protocol.hostAnswered(link.hostWaitExpired());  // 20 s, and the host has not answered
  EXPECT_EQ(poster.posted, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(testing::readFile(files.requestPath(2)), "007 3456");  // 007's own request
  EXPECT_TRUE(link.hostBusy());
  EXPECT_EQ(timers.starts.at(kHostWaitTimer), 2);
  EXPECT_EQ(link.counters().unanswered, 1u);
  EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(LateReplyTest, TheReplyGoesOutThenTheNextRequestThenTheNoticeThatWaited) {
  request(5, kLoginApp, "005 1234");     // exchange number 1
  link.writePowerOnNotice(0, 12);        // would replace 005's request file unread: waits
  request(7, kLoginApp, "007 3456", 1);  // exchange number 2: waits for the host
  ASSERT_EQ(poster.posted, std::vector<int64_t>{1});

  hostAnswers("DL   005\r\n1 ab\r\n");
  // Sent while 005's request was still the current one, so to 005.
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].to, addressOf(5));
  EXPECT_EQ(poster.posted, (std::vector<int64_t>{1, 2, 1}));  // 007's request, then the notice
  EXPECT_EQ(testing::readFile(files.requestPath(1)), "KJ    012");
  EXPECT_EQ(testing::readFile(files.requestPath(2)), "007 3456");
}

TEST_F(LateReplyTest, LateOrderReplyOfAnotherHandsetIsDroppedAndTheWaitGoesOn) {
  order(5);
  order(12);                                      // waits behind 005's order
  protocol.hostAnswered(link.hostWaitExpired());  // the host let 005's order go unanswered for 20 s
  ASSERT_EQ(poster.posted, (std::vector<int64_t>{1, 1}));
  ASSERT_EQ(timers.starts.at(kHostWaitTimer), 2);

  hostAnswers("DC   005\r\n1 \xB5\xE3\xB2\xCB\xB3\xC9\xB9\xA6\r\n");  // 005's answer, too late
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_TRUE(link.hostBusy());
  EXPECT_TRUE(timers.isRunning(kHostWaitTimer));
  EXPECT_EQ(timers.starts.at(kHostWaitTimer), 2);  // neither stopped nor started again
  EXPECT_EQ(link.counters().repliesDropped, 1u);

  hostAnswers("DC   012\r\n1 \xB5\xE3\xB2\xCB\xB3\xC9\xB9\xA6\r\n");  // 012's own
  ASSERT_EQ(sender.sent.size(), 1u);
  // 0x55, sequence 1, frame 1 of 1, handset 12, AppID 8, page 1 of 1, then 点菜成功.
  EXPECT_EQ(sender.sent[0].text.substr(0, 20), "5501000100010C080101");
  EXPECT_EQ(sender.sent[0].text.substr(20, 20), "3120B5E3B2CBB3C9B9A6");
  EXPECT_EQ(sender.sent[0].to, addressOf(12));
  EXPECT_FALSE(link.hostBusy());
  EXPECT_FALSE(timers.isRunning(kHostWaitTimer));
  EXPECT_EQ(link.counters().repliesTaken, 1u);
  EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(LateReplyTest, AReplyIsAnotherRequestsOnlyWhenItsHeadLineNamesAnotherHandset) {
  struct Case {
    uint8_t app;  // of handset 012's request with the host
    std::string reply;
    const char* why;  // empty: the answer
  } cases[] = {
      {kOrderApp, "DC   005\r\n1\r\n",
       "its head line names handset 005, not 012 whose request is with the host"},
      {kLoginApp, "DL   005\r\n1 a\r\n",
       "its head line names handset 005, not 012 whose request is with the host"},
      {kLoginApp, "QQ   005\r\n1 a\r\n",
       "its head line names handset 005, not 012 whose request is with the host"},
      {2, "DC   005\r\n1\r\n",
       "its head line names handset 005, not 012 whose request is with the host"},
      {kOrderApp, "DC   256\r\n1\r\n",
       "its head line names handset 256, not 012 whose request is with the host"},
      {kOrderApp, "DC   012\r\n1\r\n", ""},
      {kOrderApp, "DC    12\r\n1\r\n", ""},  // the last three are not all digits
      {kOrderApp, "DC 005\r\n1\r\n", ""},    // shorter than 8: names nothing
      {kOrderApp, "", ""},
      {2, "QQ   005\r\nok\r\n", ""},  // a business reply carries no handset
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    if (c.app == kOrderApp)
      order(12);
    else
      request(12, c.app, "u p");
    ASSERT_TRUE(link.hostBusy());
    std::string why;
    EXPECT_EQ(protocol.answersRequest(HostReplyFile::parse(c.reply), why), *c.why == '\0');
    EXPECT_EQ(why, c.why);
    protocol.hostAnswered(link.hostWaitExpired());
  }
  // A reply the host never wrote is taken: nothing in it says otherwise.
  order(12);
  std::string why;
  EXPECT_TRUE(protocol.answersRequest(HostReplyFile::read(files.replyPath(1)), why));
}

}  // namespace
}  // namespace txfile
