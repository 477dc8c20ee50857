// The host link: request files and posts, the busy flag with timer 4, replies, time-outs,
// power-on notices and the table refresh answer.

#include "host/host_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/fakes.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::readFile;
using testing::writeFile;

// Counts the version stamps written.
class CountingClock : public WallClock {
 public:
  std::tm localNow() const override {
    ++reads;
    std::tm t{};
    t.tm_year = 124;
    t.tm_mday = 1;
    return t;
  }
  mutable int reads = 0;
};

std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

class HostLinkTest : public ::testing::Test {
 protected:
  HostLinkTest() {
    ::mkdir((dir.path() + "TXT").c_str(), 0755);
    link.setReplies(&replies);
  }
  std::string txt(const std::string& name) const { return dir.path() + "TXT/" + name; }
  // The host's message and the end of the wait, the link's answer carried on in the handset
  // protocol's order: the reply, the next request (`replies.onStep`), the waiting notices.
  void hostMessage(int64_t lParam) { carry(link.onHostMessage(lParam)); }
  void waitExpired() { carry(link.hostWaitExpired()); }
  void carry(const HostAnswer& answer) {
    if (answer.kind == HostAnswer::Kind::kTaken) replies.replyArrived(answer.slot(), *answer.reply);
    if (!answer.waitEnded()) return;
    replies.queueStep();
    link.writeWaitingNotices();
  }

  testing::TempDir dir;
  testing::RecordingBoxes boxes;
  testing::RecordingPoster poster;
  testing::FakeTimers timers;
  CountingClock clock;
  testing::RecordingReplies replies;
  ExchangeFiles files{dir.path(), boxes, clock};
  HostLink link{files, poster, timers, boxes};
};

TEST_F(HostLinkTest, HandsRequestToHostAndWaitsTwentySeconds) {
  link.handToHost(2, bytes(std::string("A\0B\r\n", 5)));
  EXPECT_EQ(readFile(txt("T3.txt")), std::string("A\0B\r\n", 5));
  EXPECT_EQ(poster.posted, std::vector<int64_t>{3});
  EXPECT_TRUE(link.hostBusy());
  EXPECT_EQ(timers.running.at(kHostWaitTimer), 20000);

  // A shorter request replaces the old file whole.
  waitExpired();
  link.handToHost(2, bytes("xy"));
  EXPECT_EQ(readFile(txt("T3.txt")), "xy");
}

TEST_F(HostLinkTest, RequestFileIsReplacedWholeAndKeptFromOtherUsers) {
  writeFile(txt("T3.txt"), "the request the host is reading");
  ::chmod(txt("T3.txt").c_str(), 0644);
  const int reading = ::open(txt("T3.txt").c_str(), O_RDONLY);
  ASSERT_GE(reading, 0);

  ASSERT_TRUE(link.handToHost(2, bytes("new")));
  // The host's open file was not cut under it: the new request is another file.
  char buf[64];
  const ssize_t n = ::pread(reading, buf, sizeof buf, 0);
  ::close(reading);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "the request the host is reading");
  EXPECT_EQ(readFile(txt("T3.txt")), "new");
  struct stat st {};
  ASSERT_EQ(::stat(txt("T3.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a request may hold a waiter's password
  EXPECT_EQ(testing::namesIn(dir.path() + "TXT"),
            std::set<std::string>{"T3.txt"});  // nothing left beside it
}

TEST_F(HostLinkTest, RequestNotHandedOverLeavesNothingWaiting) {
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    std::string box;
    size_t noticeBoxes;  // boxes after a power-on notice too
  } cases[] = {
      {"unwritable", [&] { ::rmdir((dir.path() + "TXT").c_str()); },
       "创建出错文件出错！\n" + txt("T1.txt") + ": No such file or directory", 2},
      {"host gone", [&] { poster.refuseWith = ECONNREFUSED; },
       "通知主机程序出错！\n" + txt("T1.txt") + ": 0x500 to txfile/window/77: Connection refused",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.breakIt();
    EXPECT_FALSE(link.handToHost(0, bytes("order")));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.box});
    EXPECT_TRUE(poster.posted.empty());
    EXPECT_FALSE(link.hostBusy());
    EXPECT_FALSE(timers.isRunning(kHostWaitTimer));
    // A power-on notice needs no answer: a refused post of one shows nothing more.
    link.writePowerOnNotice(1, 9);
    EXPECT_EQ(boxes.texts().size(), c.noticeBoxes);
    EXPECT_FALSE(link.hostBusy());
    boxes.clear();
    ::mkdir((dir.path() + "TXT").c_str(), 0755);
  }
}

TEST_F(HostLinkTest, TakesOnlyTheReplyToTheRequestWithTheHost) {
  hostMessage(3);  // nothing is with the host
  EXPECT_TRUE(replies.events.empty());

  link.handToHost(2, bytes("req"));
  for (int64_t other : {1, 4, 8, 0, 9, 12, -3, 1000003}) hostMessage(other);
  EXPECT_TRUE(replies.events.empty());
  EXPECT_TRUE(link.hostBusy());
  EXPECT_TRUE(timers.isRunning(kHostWaitTimer));

  writeFile(txt("R3.txt"), "DC   007\r\n1 ok\r\n");
  hostMessage(3);
  EXPECT_EQ(replies.events, (std::vector<std::string>{"reply 2 1 ok\r\n", "step"}));
  EXPECT_FALSE(link.hostBusy());
  EXPECT_FALSE(timers.isRunning(kHostWaitTimer));

  hostMessage(3);  // a second copy answers nothing
  EXPECT_EQ(replies.events.size(), 2u);
  EXPECT_EQ(link.counters().repliesTaken, 1u);
  EXPECT_EQ(link.counters().repliesDropped, 5u);  // 3 twice unasked; 1, 4 and 8
}

TEST_F(HostLinkTest, ReplyThatIsNotTheAnswerLeavesTheWaitAsItWas) {
  link.handToHost(2, bytes("order of 005"));
  writeFile(txt("R3.txt"), "DC   005\r\n1 ok\r\n");
  replies.notTheAnswer = "names another handset";
  hostMessage(3);
  EXPECT_TRUE(replies.events.empty());
  EXPECT_TRUE(link.hostBusy());
  EXPECT_EQ(timers.running.at(kHostWaitTimer), 20000);
  EXPECT_EQ(timers.starts.at(kHostWaitTimer), 1);  // not restarted: the 20 s run on
  EXPECT_EQ(link.counters().repliesDropped, 1u);

  replies.notTheAnswer.clear();
  hostMessage(3);
  EXPECT_EQ(replies.events, (std::vector<std::string>{"reply 2 1 ok\r\n", "step"}));
  EXPECT_FALSE(link.hostBusy());
  EXPECT_EQ(link.counters().repliesTaken, 1u);
}

TEST_F(HostLinkTest, TimeOutServesTheNextRequest) {
  link.handToHost(0, bytes("first"));
  replies.onStep = [&] { link.handToHost(4, bytes("second")); };
  waitExpired();
  EXPECT_EQ(replies.events, std::vector<std::string>{"step"});
  EXPECT_TRUE(link.hostBusy());  // the next request went out
  EXPECT_EQ(poster.posted, (std::vector<int64_t>{1, 5}));

  hostMessage(1);  // the late reply to the dropped request
  EXPECT_EQ(replies.events, std::vector<std::string>{"step"});
  EXPECT_EQ(link.counters().unanswered, 1u);
  EXPECT_EQ(link.counters().repliesDropped, 1u);
}

TEST_F(HostLinkTest, PowerOnNoticeWaitsForTheRequestOfItsStation) {
  link.handToHost(2, bytes("order of 3"));
  link.writePowerOnNotice(5, 7);  // another station: at once
  EXPECT_EQ(readFile(txt("T6.txt")), "KJ    007");
  link.writePowerOnNotice(2, 41);
  link.writePowerOnNotice(2, 42);  // the latest waiting notice is the one written
  EXPECT_EQ(readFile(txt("T3.txt")), "order of 3");
  EXPECT_EQ(poster.posted, (std::vector<int64_t>{3, 6}));

  hostMessage(3);
  EXPECT_EQ(readFile(txt("T3.txt")), "KJ    042");
  EXPECT_EQ(poster.posted, (std::vector<int64_t>{3, 6, 3}));
  EXPECT_FALSE(link.hostBusy());
}

TEST_F(HostLinkTest, WaitingNoticeFollowsTimeOutUnlessTheStationSendsAgain) {
  link.handToHost(0, bytes("first"));
  link.writePowerOnNotice(0, 200);
  // The next request of the same station goes out at once: the notice waits on.
  replies.onStep = [&] { link.handToHost(0, bytes("second")); };
  waitExpired();
  EXPECT_EQ(readFile(txt("T1.txt")), "second");
  replies.onStep = nullptr;
  waitExpired();
  EXPECT_EQ(readFile(txt("T1.txt")), "KJ    200");
  EXPECT_EQ(poster.posted, (std::vector<int64_t>{1, 1, 1}));
}

TEST_F(HostLinkTest, RefreshAnswerRenewsVersionStampOnlyWhenATableChanged) {
  int refreshed = 0;
  link.setTablesRefreshedHandler([&] { ++refreshed; });
  for (std::string_view table : ExchangeFiles::kTables) {
    writeFile(files.tablePath(table), "rows of " + std::string(table) + "\r\n");
    ASSERT_TRUE(files.backUpTable(table));
  }
  hostMessage(kTableRefresh);
  EXPECT_EQ(clock.reads, 0);
  EXPECT_EQ(::access(files.versionStampPath().c_str(), F_OK), -1);
  EXPECT_EQ(refreshed, 1);

  writeFile(files.tablePath("短信息表"), "new");
  writeFile(files.tablePath("菜品表"), "new");
  hostMessage(kTableRefresh);
  EXPECT_EQ(clock.reads, 1);
  EXPECT_EQ(readFile(files.versionStampPath()), "20240101000000");
  EXPECT_EQ(refreshed, 2);
  EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(HostLinkTest, AsksForRefresh) {
  link.postTableRefresh();
  EXPECT_EQ(poster.posted, (std::vector<int64_t>{11}));
  EXPECT_TRUE(timers.running.empty());
}

TEST(HostReplyFile, HeadAndStatusLinesAreReadOnce) {
  struct Case {
    std::string bytes;
    std::string kind;
    int handset;
    bool namesHandset;  // the last three characters are digits
    std::string status;
    std::string text;
  } cases[] = {
      {"DL   007\r\n1 \xD5\xC5\r\nmore\n", "DL", 7, true, "1 \xD5\xC5", "1 \xD5\xC5\r\nmore\n"},
      {"DC    12\r\n", "DC", 12, false, "", ""},        // the last three characters: " 12"
      {"DC  x-01\n2\n", "DC", -1, false, "2", "2\n"},   // read as a number, not checked here
      {"QQ   256\n", "QQ", 256, true, "", ""},          // any kind; no handset has that number
      {"DL 012\n1 a\n", "", 0, false, "1 a", "1 a\n"},  // too short to name a kind
      {"", "", 0, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const HostReplyFile r = HostReplyFile::parse(c.bytes);
    EXPECT_TRUE(r.readable());
    EXPECT_EQ(r.kind(), c.kind);
    EXPECT_EQ(r.handset(), c.handset);
    EXPECT_EQ(r.namesHandset(), c.namesHandset);
    EXPECT_EQ(r.status(), c.status);
    EXPECT_EQ(r.text(), c.text);
  }
  EXPECT_EQ(HostReplyFile::parse("\xEF\xBB\xBF"
                                 "DC   012\r\n1\r\n")
                .handset(),
            12);  // a BOM
  const HostReplyFile missing = HostReplyFile::read("/nonexistent/R1.txt");
  EXPECT_FALSE(missing.readable());
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_EQ(missing.path(), "/nonexistent/R1.txt");
}

}  // namespace
}  // namespace txfile
