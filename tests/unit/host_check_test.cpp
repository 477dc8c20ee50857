// txfile-host-check's run against a host the test plays, on the manual clock: a good host
// passes every check, and each fault the gateway would suffer is named, late answers and the
// 20 s included, in microseconds. Then the checks of a reply file, of the tables and the
// version stamp, the report and the command line on their own.

#include "hostcheck/host_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "common/wall_clock.h"
#include "docs_directory.h"
#include "host/exchange_files.h"
#include "host/host_reply_file.h"
#include "host/window_texts.h"
#include "hostcheck/check_options.h"
#include "hostcheck/check_report.h"
#include "hostcheck/collected_boxes.h"
#include "hostcheck/deadline_timers.h"
#include "hostcheck/reply_checks.h"
#include "hostcheck/table_checks.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using ::testing::HasSubstr;
using testing::ManualClock;
using testing::readFile;
using testing::writeFile;

std::string gbk(std::string_view utf8) {
  return utf8ToGbk(utf8);
}

// A table file of `lines` records, each line ending in CR LF.
std::string tableOf(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) out += gbk(line) + "\r\n";
  return out;
}

// What the played host does when the checker posts an lParam: after `after`, it writes `file`
// (when given) and posts `answer`; nothing when `answer` is 0.
struct Reaction {
  Millis after{0};
  std::string file;  // relative to TXT/
  std::optional<std::string> bytes;
  int64_t answer = 0;
};

// A window message as it goes over the wire.
std::string messageBytes(uint32_t message, int64_t lParam) {
  const struct {
    uint32_t message, zero;
    uint64_t wParam;
    int64_t lParam;
  } wire{message, 0, 0, lParam};
  return std::string(reinterpret_cast<const char*>(&wire), sizeof wire);
}

// A datagram of `bytes` from this user, as the checker's window socket hands it over.
WindowDatagram datagramOf(std::string_view bytes) {
  WindowDatagram d;
  d.length = bytes.size();
  std::copy_n(bytes.begin(), std::min(bytes.size(), d.head.size()), d.head.begin());
  d.senderUid = ::getuid();
  d.sameUser = true;
  return d;
}

// The host's window: records the checker's posts; refuses them while `refuse` is set.
class PlayedHostWindow : public HostPoster {
 public:
  int post(int64_t lParam) override {
    if (refuse) return ECONNREFUSED;
    posted.push_back(lParam);
    return 0;
  }
  std::string windowName() const override { return "txfile/window/900"; }
  std::vector<int64_t> posted;
  bool refuse = false;
};

constexpr uint64_t kOwnHandle = 4242;

// A host that answers everything as the gateway relies on, the test's changes applied.
class HostCheckRun : public ::testing::Test {
 protected:
  HostCheckRun() {
    ::mkdir((dir.path() + "TXT").c_str(), 0755);
    setup.programDir = dir.path();
    setup.ownHandle = kOwnHandle;
    reactions[10] = {Millis(2), "DL.txt", "1\r\n", 10};
    reactions[1] = {Millis(3), "R1.txt", gbk("DL   001\r\n1 张三\r\n欢迎张三上班！\r\n"), 1};
    reactions[2] = {Millis(3), "R2.txt", gbk("DC   001\r\n1 点菜成功\r\n单号：HC000001\r\n"), 2};
    reactions[3] = {Millis(3), "R3.txt", gbk("QQ   000\r\n已收到请求\r\n"), 3};
    reactions[11] = {Millis(40), "", std::nullopt, 11};
    writeTables();
  }

  void writeTables() {
    for (std::string_view table : ExchangeFiles::kTables)
      writeFile(txt(std::string(table) + ".txt"), tableOf({"01清蒸鱼"}));
    writeFile(txt("版本信息.txt"), "20240101120000");
  }
  std::string txt(const std::string& name) const { return dir.path() + "TXT/" + name; }

  // Runs the check to its end: the host reacts to each post, the clock jumps to the next
  // reaction or timer deadline. Bounded: a check that never ends fails the test.
  void run() {
    window.posted.clear();
    check.emplace(setup, window, timers, clock);
    struct Due {
      TimePoint at;
      Reaction reaction;
    };
    std::vector<Due> due;
    size_t seen = 0;
    check->start();
    for (int step = 0; step < 200 && !check->finished(); ++step) {
      for (; seen < window.posted.size(); ++seen) {
        const int64_t lParam = window.posted[seen];
        if (auto r = reactions.find(lParam); r != reactions.end() && lParam != kOwnHandle)
          due.push_back({clock.now() + r->second.after, r->second});
      }
      std::optional<TimePoint> next = timers.nextDeadline();
      for (const Due& d : due)
        if (!next || d.at < *next) next = d.at;
      ASSERT_TRUE(next) << "nothing left to wake the check";
      if (*next > clock.now())
        clock.advance(std::chrono::duration_cast<Millis>(*next - clock.now()));
      for (size_t i = 0; i < due.size();) {
        if (due[i].at > clock.now()) {
          ++i;
          continue;
        }
        Reaction r = due[i].reaction;
        due.erase(due.begin() + static_cast<std::ptrdiff_t>(i));
        if (r.bytes) writeFile(txt(r.file), *r.bytes);
        if (auto instead = postsInstead.find(r.answer); instead != postsInstead.end())
          check->onDatagram(datagramOf(instead->second));
        else if (r.answer != 0)
          check->onDatagram(datagramOf(messageBytes(kHostMessage, r.answer)));
        if (auto rest = laterWrites.find(r.answer); rest != laterWrites.end())
          due.push_back({clock.now() + Millis(500), {Millis(0), r.file, rest->second, 0}});
      }
      while (!check->finished())
        if (auto id = timers.takeDue())
          check->onTimer(*id);
        else
          break;
    }
    ASSERT_TRUE(check->finished());
  }

  // The one check of that exchange and name; fails the test when there is none or several.
  const Check& only(std::string_view exchange, std::string_view name) {
    const Check* found = nullptr;
    int n = 0;
    for (const Check& c : check->report().checks())
      if (c.exchange == exchange && c.name == name) found = &c, ++n;
    EXPECT_EQ(n, 1) << exchange << "/" << name << " in:\n" << reportText();
    static const Check none;
    return found ? *found : none;
  }
  std::string reportText() const {
    return check->report().text(RunInfo{900, kOwnHandle, "TXT/", 0});
  }

  testing::TempDir dir;
  ManualClock clock;
  DeadlineTimers timers{clock};
  PlayedHostWindow window;
  HostCheckSetup setup;
  std::map<int64_t, Reaction> reactions;
  // By the answer's lParam: the bytes the host posts in its place, and what it writes into the
  // answer's file half a second after its post.
  std::map<int64_t, std::string> postsInstead;
  std::map<int64_t, std::string> laterWrites;
  std::optional<HostCheck> check;
};

TEST_F(HostCheckRun, AGoodHostPassesEveryCheckInTheOrderOfARun) {
  run();
  EXPECT_FALSE(check->report().failed()) << reportText();
  EXPECT_EQ(check->report().count(Verdict::kWarning), 0) << reportText();
  // The announcement, then the six exchanges under their own numbers.
  EXPECT_EQ(window.posted, (std::vector<int64_t>{kOwnHandle, 10, 1, 2, 3, 11, 4}));
  EXPECT_EQ(only("login", "answer").came, "1 after 3.0 ms");
  EXPECT_EQ(only("login", "status line").seen, "the device list shows 001 张三 开机");
  EXPECT_EQ(only("login", "pages").shown,
            (std::vector<std::string>{"page 1/1 (with the reply)", "|1 张三              |",
                                      "|欢迎张三上班！      |"}));
  EXPECT_THAT(only("order", "status line").seen, HasSubstr("the order is taken"));
  EXPECT_EQ(only("poweron", "no answer").came, "none in 3.000 s of watching");
  EXPECT_EQ(only("run", "stray posts").verdict, Verdict::kOk);
  // What the checker sent is what the gateway sends.
  EXPECT_EQ(readFile(txt("T1.txt")), "DL 001 001 1234");
  EXPECT_EQ(readFile(txt("T4.txt")), "KJ    001");
  EXPECT_EQ(readFile(txt("T2.txt")).substr(0, 10), "DC   001\r\n");
  EXPECT_EQ(readFile(txt("T2.txt")).size(), 57u + 47u);
  EXPECT_DOUBLE_EQ(check->seconds(), 0.002 + 3 * 0.003 + 0.040 + 3.0);
}

// A host's faults of timing and of numbers, each named on the exchange it spoils; the run goes
// on to the end whatever happened before.
struct TimingCase {
  const char* what;
  std::function<void(std::map<int64_t, Reaction>&)> host;
  const char* exchange;
  const char* check;
  Verdict verdict;
  const char* came;
  double seconds;  // the whole run, on the manual clock
};

class HostCheckTiming : public HostCheckRun, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(HostCheckTiming, NamesTheFault) {
  const TimingCase& c = GetParam();
  c.host(reactions);
  run();
  const Check& got = only(c.exchange, c.check);
  EXPECT_EQ(got.verdict, c.verdict) << reportText();
  EXPECT_THAT(got.came, HasSubstr(c.came)) << reportText();
  EXPECT_TRUE(check->report().failed());
  EXPECT_NEAR(check->seconds(), c.seconds, 0.0005) << reportText();
  // Every exchange had its turn.
  EXPECT_EQ(only("poweron", "no answer").exchange, "poweron");
}

const double kGood = 0.002 + 3 * 0.003 + 0.040;  // the good host's answers, the watch aside

INSTANTIATE_TEST_SUITE_P(
    Faults, HostCheckTiming,
    ::testing::Values(
        TimingCase{"late", [](auto& r) { r[2].after = Millis(20500); }, "order", "answer",
                   Verdict::kFail, "2 after 20.500 s", kGood - 0.003 + 20.5 + 3.0},
        TimingCase{"never", [](auto& r) { r[3].answer = 0; }, "request", "answer", Verdict::kFail,
                   "none in 25.000 s", kGood - 0.003 + 25.0 + 3.0},
        // The answer comes fast, so the notice is watched its 3 s at least.
        TimingCase{"power-on answered",
                   [](auto& r) {
                     r[4] = {Millis(1), "R4.txt", "KJ\r\n", 4};
                   },
                   "poweron", "no answer", Verdict::kFail,
                   "4 after 1.0 ms, with TXT/R4.txt written", kGood + 0.001},
        TimingCase{"under another number", [](auto& r) { r[2].answer = 3; }, "order", "answer",
                   Verdict::kFail, "none in 25.000 s; meanwhile 3 at", kGood - 0.003 + 25.0 + 3.0},
        TimingCase{"another handset", [](auto& r) { r[1].bytes = gbk("DL   002\r\n1 张三\r\n"); },
                   "login", "answer", Verdict::kFail, "a reply the gateway drops", kGood + 3.0},
        // The checker's own 20 s, once the host has been heard from.
        TimingCase{"tables never", [](auto& r) { r[11].answer = 0; }, "tables", "answer",
                   Verdict::kFail, "none in 25.000 s", kGood - 0.040 + 25.0 + 3.0},
        // A slow host is watched longer after the notice: twice its slowest answer.
        TimingCase{"slow and answers the notice",
                   [](auto& r) {
                     r[11].after = Millis(4000);
                     r[4] = {Millis(6000), "", std::nullopt, 4};
                   },
                   "poweron", "no answer", Verdict::kFail, "4 after 6.000 s",
                   kGood - 0.040 + 4.0 + 6.0}),
    [](const auto& param) {
      std::string name = param.param.what;
      for (char& ch : name)
        if (ch == ' ' || ch == '-') ch = '_';
      return name;
    });

TEST_F(HostCheckRun, APostThatAnswersNothingIsNamedWithTheExchangeItCameIn) {
  // The login's answer comes after its 25 s, in the order's time: under its own number, it is no
  // answer to the order, which is answered on its own.
  reactions[1] = {Millis(25050), "R1.txt", gbk("DL   001\r\n1 张三\r\n"), 1};
  reactions[2].after = Millis(100);
  run();
  EXPECT_EQ(only("login", "answer").came, "none in 25.000 s");
  EXPECT_EQ(only("order", "answer").verdict, Verdict::kOk);
  const Check& stray = only("run", "stray post");
  EXPECT_EQ(stray.verdict, Verdict::kFail);
  EXPECT_THAT(stray.came, HasSubstr("1 at 25.0"));
  EXPECT_THAT(stray.came, HasSubstr("during the order exchange"));
}

TEST_F(HostCheckRun, AReplyFileNotWrittenForTheRequestIsNamed) {
  writeFile(txt("R3.txt"), gbk("QQ   000\r\n旧的回复\r\n"));
  reactions[3].bytes.reset();
  setup.exchanges = {Exchange::kRequest};
  run();
  EXPECT_EQ(only("request", "reply file").came, "TXT/R3.txt as it was before the request");
}

// A host the gateway never hears (it posts to another address, or posts what is no 0x500) is
// told so once, at the end of the first exchange, which ends the run.
TEST_F(HostCheckRun, NothingTakenFromTheHostByTheFirstExchangesEndEndsTheRun) {
  const std::string shortPost = messageBytes(kHostMessage, 10).substr(0, 16);
  const struct {
    const char* what;
    std::optional<std::string> datagram;  // nullopt: nothing at all
    const char* came;
  } cases[] = {
      {"nothing", std::nullopt,
       "no datagram from the host's side since the announcement; does it post to handle 4242? "
       "the address is the abstract name txfile/window/4242, of exactly that length"},
      {"16 bytes", shortPost,
       "only datagrams the gateway does not take: a datagram of 16 bytes, not 24: 00 05 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00, at 2.0 ms, during the operator exchange"},
      {"another message", messageBytes(0x501, 10),
       "a datagram of message 0x501, not 0x500: 01 05 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.datagram) postsInstead[10] = *c.datagram;
    reactions[10].answer = c.datagram ? 10 : 0;
    run();
    EXPECT_EQ(check->report().count(Verdict::kFail), 1) << reportText();
    EXPECT_THAT(only("run", "host's posts").came, HasSubstr(c.came));
    // Nothing after the operator's login was asked.
    EXPECT_EQ(window.posted, (std::vector<int64_t>{kOwnHandle, 10}));
    EXPECT_DOUBLE_EQ(check->seconds(), 25.0);
  }
}

TEST(HostCheckWords, ThePageForHostAuthorsSaysWhatTheCheckerSays) {
  std::string page = readFile(TXFILE_DOCS_DIRECTORY "host-integration.md");
  // Line breaks of the page are spaces of the text.
  std::replace(page.begin(), page.end(), '\n', ' ');
  for (size_t at; (at = page.find("  ")) != std::string::npos;) page.erase(at, 1);
  EXPECT_THAT(page, HasSubstr(noDatagramText(4242)));
  EXPECT_THAT(page, HasSubstr(windowRefusedText("txfile/window/4100", ECONNREFUSED)));
  EXPECT_THAT(page, HasSubstr(windowGoneText(4100)));
}

TEST_F(HostCheckRun, DatagramsThatAreNoPostAreNamedOncePerKind) {
  // The order is answered right, and the request's answer comes after two of 30 bytes.
  postsInstead[3] = messageBytes(kHostMessage, 3) + "garbag";
  reactions[4] = {Millis(1), "", std::nullopt, 4};
  postsInstead[4] = messageBytes(kHostMessage, 3) + "123456";
  run();
  const Check& named = only("run", "datagram");
  EXPECT_EQ(named.verdict, Verdict::kFail);
  EXPECT_THAT(named.came,
              HasSubstr("a datagram of 30 bytes, not 24: 00 05 00 00 00 00 00 00 00 00 00 00 "
                        "00 00 00 00 03 00 00 00 00 00 00 00 67 61 72 62 61 67, at "));
  EXPECT_THAT(named.came, HasSubstr(", during the request exchange, and 1 more like it"));
  EXPECT_EQ(only("request", "answer").came, "none in 25.000 s");
}

// The gateway reads a reply at its post: one that changes afterwards fails the exchange it
// answered, judged by its bytes; one removed or emptied afterwards is the host's clean-up.
TEST_F(HostCheckRun, AReplyChangedAfterItsPostFailsItsExchange) {
  setup.exchanges = {Exchange::kOrder, Exchange::kPowerOn};
  const std::string whole = gbk("DC   001\r\n1 点菜成功\r\n单号：HC000001\r\n");
  const struct {
    const char* what;
    std::string atPost;
    std::string later;
    bool fails;
  } cases[] = {
      {"written in two steps", "DC   001\r\n", whole, true},
      {"rewritten the same", whole, whole, false},
      {"emptied", whole, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reactions[2].bytes = c.atPost;
    laterWrites[2] = c.later;
    run();
    EXPECT_EQ(check->report().failed(), c.fails) << reportText();
    if (!c.fails) continue;
    const Check& changed = only("order", "reply file");
    EXPECT_EQ(changed.came, "a file that changed after the post: 10 bytes at the post, " +
                                std::to_string(whole.size()) + " by the end");
    EXPECT_THAT(changed.seen, HasSubstr("the gateway read only the head line \"DC   001\"; the "
                                        "handset showed an empty page, and the gateway forgot the "
                                        "order's identifier"));
  }
}

TEST_F(HostCheckRun, TheOperatorsAnswerMustBeANumber) {
  setup.exchanges = {Exchange::kOperator};
  const struct {
    std::optional<std::string> answer;  // nullopt: DL.txt left as the checker wrote it
    Verdict verdict;
    const char* came;
  } cases[] = {
      {"1\r\n", Verdict::kOk, "\"1\": accepted"},
      {" 2 \r\n", Verdict::kOk, "\" 2 \": accepted"},
      {"0\r\n", Verdict::kWarning, "\"0\": refused"},
      {"1 ok\r\n", Verdict::kWarning, "\"1 ok\", more than a number"},
      {"OK\r\n", Verdict::kFail, "\"OK\""},
      {std::nullopt, Verdict::kFail,
       "the login request itself (user and password): DL.txt was not rewritten"},
  };
  for (const auto& c : cases) {
    reactions[10].bytes = c.answer;
    run();
    const Check& got = only("operator", "login answer");
    EXPECT_EQ(got.verdict, c.verdict) << got.came;
    EXPECT_THAT(got.came, HasSubstr(c.came));
    EXPECT_THAT(reportText(), ::testing::Not(HasSubstr("8888")));  // the password
  }
}

TEST_F(HostCheckRun, AHostWindowThatIsNotThereEndsTheRunAtOnce) {
  window.refuse = true;
  run();
  EXPECT_EQ(check->report().checks().size(), 1u);
  EXPECT_EQ(only("run", "announce").verdict, Verdict::kFail);
  EXPECT_THAT(only("run", "announce").came, HasSubstr("refused"));
}

TEST_F(HostCheckRun, AnInterruptedRunReportsTheExchangeUnderWay) {
  check.emplace(setup, window, timers, clock);
  check->start();
  clock.advance(Millis(1500));
  check->interrupt("signal 15");
  EXPECT_TRUE(check->finished());
  EXPECT_EQ(only("operator", "answer").came, "the run ended before it came: signal 15");
  EXPECT_FALSE(timers.nextDeadline());
}

// The checks of one reply file, as the gateway reads it.
struct ReplyCase {
  const char* what;
  uint8_t appId;
  std::string bytes;  // UTF-8 unless raw
  bool raw;
  const char* check;
  Verdict verdict;
  int line;
  const char* text;  // in `came` or `seen`
};

class ReplyChecks : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyChecks, JudgeAsTheGatewayReads) {
  const ReplyCase& c = GetParam();
  CheckReport report;
  checkReply(HostReplyFile::parse(c.raw ? c.bytes : gbk(c.bytes)), "TXT/R1.txt",
             ReplyRequest{"x", c.appId, 1, 1}, report);
  std::string all;
  const Check* found = nullptr;
  for (const Check& k : report.checks()) {
    all +=
        std::string(verdictName(k.verdict)) + " " + k.name + ": " + k.came + "; " + k.seen + "\n";
    if (k.name == c.check && k.verdict == c.verdict) found = &k;
  }
  ASSERT_TRUE(found) << all;
  EXPECT_EQ(found->line, c.line) << all;
  EXPECT_THAT(found->came + " " + found->seen, HasSubstr(c.text)) << all;
}

std::string longReply() {
  std::string r = "QQ   000\r\n";
  for (int i = 0; i < 105; ++i) r += "line " + std::to_string(i) + "\r\n";
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReplyChecks,
    ::testing::Values(
        ReplyCase{"no head line", 1, "1 张三\r\n欢迎\r\n", false, "head line", Verdict::kFail, 1,
                  "looks like a status line: the head line is missing"},
        ReplyCase{"kind DC on a login", 1, "DC   001\r\n1 张三\r\n", false, "head line",
                  Verdict::kFail, 1, "the device list keeps 001 at 关机"},
        ReplyCase{"no digits after DL", 1, "DL   abc\r\n1 张三\r\n", false, "head line",
                  Verdict::kFail, 1, "on handset 000 instead of 001"},
        ReplyCase{"status too short", 1, "DL   001\r\n1\r\n", false, "status line", Verdict::kFail,
                  2, "shorter than 3 bytes"},
        ReplyCase{"refused waiter", 1, "DL   001\r\n0 登录失败\r\n", false, "status line",
                  Verdict::kWarning, 2, "001 关机"},
        ReplyCase{"order without head line", 8, "1 点菜成功\r\n", false, "head line",
                  Verdict::kFail, 1, "confirmed 点菜成功 without reaching you"},
        ReplyCase{"order not taken", 8, "DC   001\r\n0 暂停点菜\r\n", false, "status line",
                  Verdict::kWarning, 2, "forgets the order's identifier"},
        ReplyCase{"cut inside a character", 8,
                  gbk("DC   001\r\n1 点菜成功\r\n") + gbk("单号很长").substr(0, 7) + "\r\n", true,
                  "GBK", Verdict::kFail, 3, "cut inside one"},
        ReplyCase{"UTF-8", 2, "QQ   000\r\n已收到\r\n", true, "GBK", Verdict::kFail, 2,
                  "UTF-8 text \"已收到\", not GBK"},
        ReplyCase{"text on the head line", 2, "已收到请求\r\n共6字节\r\n", false, "head line",
                  Verdict::kWarning, 1, "the head line is missing"},
        ReplyCase{"beyond 100 display lines", 2, longReply(), false, "length", Verdict::kWarning,
                  102, "5 more lines"},
        ReplyCase{"no line end", 2, "QQ   000\r\n已收到", false, "line ends", Verdict::kWarning, 2,
                  "a last line without a line end"},
        ReplyCase{"empty", 2, "", false, "reply file", Verdict::kFail, 0, "an empty file"}),
    [](const auto& param) {
      std::string name = param.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(ReplyChecksPages, ShowWhatTheHandsetShowsPageByPage) {
  CheckReport report;
  // 19 letters and a Chinese character: the gateway's paging moves the character on.
  checkReply(HostReplyFile::parse(gbk("QQ   000\r\nabcdefghijklmnopqrs好\r\n1\r\n2\r\n3\r\n4\r\n")),
             "TXT/R3.txt", ReplyRequest{"request", 2, 1, 1}, report);
  const Check& pages = report.checks().at(1);
  ASSERT_EQ(pages.name, "pages");
  EXPECT_EQ(pages.came, "6 display lines in 2 pages");
  EXPECT_EQ(pages.shown,
            (std::vector<std::string>{
                "page 1/2 (with the reply)", "|abcdefghijklmnopqrs |", "|好                  |",
                "|1                   |", "|2                   |", "|3                   |",
                "page 2/2 (on the waiter's request)", "|4                   |"}));
}

class TableChecks : public ::testing::Test {
 protected:
  TableChecks() {
    ::mkdir((dir.path() + "TXT").c_str(), 0755);
    for (std::string_view table : ExchangeFiles::kTables)
      writeFile(files.tablePath(table), tableOf({"01清蒸鱼"}));
    writeFile(files.versionStampPath(), "20240101120000\r\n");
  }
  std::vector<Check> checks(bool stamp = false) {
    CheckReport report;
    if (stamp)
      checkVersionStamp(files, boxes, report);
    else
      checkTableFiles(files, report);
    std::vector<Check> notOk;
    for (const Check& c : report.checks())
      if (c.verdict != Verdict::kOk) notOk.push_back(c);
    return notOk;
  }

  testing::TempDir dir;
  CollectedBoxes boxes;
  SystemWallClock wallClock;
  ExchangeFiles files{dir.path(), boxes, wallClock};
};

TEST_F(TableChecks, ALineLongerThanItsRecordIsNamedWithWhatTheHandsetGets) {
  // 菜品类别表 has 12-byte records: the fourth Chinese character straddles the cut.
  writeFile(files.tablePath("菜品类别表"), tableOf({"01凉菜", "012热菜和汤类", "03主食        "}));
  const std::vector<Check> got = checks();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].verdict, Verdict::kFail);
  EXPECT_EQ(checkWhere(got[0]), "TXT/菜品类别表.txt:2");
  EXPECT_EQ(got[0].came, "13 bytes: \"012热菜和汤类\"");
  EXPECT_EQ(got[0].seen, "the handset gets \"012热菜和汤\" (cut after 12 bytes)");
  // Only blanks past the record: nothing is lost.
  EXPECT_EQ(got[1].verdict, Verdict::kWarning);
  EXPECT_EQ(checkWhere(got[1]), "TXT/菜品类别表.txt:3");
}

TEST_F(TableChecks, MissingTablesEmptyLinesAndBadGbkAreNamed) {
  ::unlink(files.tablePath("短信息表").c_str());
  writeFile(files.tablePath("客户要求表"), tableOf({"01少辣", "", "02不要葱"}));
  writeFile(files.tablePath("退菜理由表"), "01" + gbk("太咸").substr(0, 3) + "\r\n");
  const std::vector<Check> got = checks();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(checkWhere(got[0]), "TXT/退菜理由表.txt:1");
  EXPECT_THAT(got[0].came, HasSubstr("cut inside one"));
  EXPECT_EQ(checkWhere(got[1]), "TXT/短信息表.txt");
  EXPECT_EQ(got[1].verdict, Verdict::kFail);
  EXPECT_EQ(checkWhere(got[2]), "TXT/客户要求表.txt:2");
  EXPECT_EQ(got[2].verdict, Verdict::kWarning);
  // What the handset then gets, as a download sends it.
  EXPECT_EQ(got[2].seen,
            "a download sends the frame of lines 1-3 as 3 records with the bytes of 2 (46 bytes): "
            "the handset gets each record after line 2 one place early and nothing in the frame's "
            "last place; a line of spaces keeps every record in its place");
}

TEST_F(TableChecks, TheVersionStampIsFourteenDigitsOfADate) {
  const struct {
    std::optional<std::string> stamp;
    Verdict verdict;
    const char* text;
  } cases[] = {
      {"20240101120000", Verdict::kOk, ""},
      {"2024010112000\r\n", Verdict::kFail, "数据库版本信息长度不为14个字节："},
      {"2024-01-01 120", Verdict::kFail, "which is no date"},
      {"20241301120000", Verdict::kWarning, "no date and time"},
      // The gateway writes one itself at the first refresh that changes a table.
      {std::nullopt, Verdict::kWarning, "读取文件出错："},
  };
  for (const auto& c : cases) {
    if (c.stamp)
      writeFile(files.versionStampPath(), *c.stamp);
    else
      ::unlink(files.versionStampPath().c_str());
    CheckReport report;
    checkVersionStamp(files, boxes, report);
    ASSERT_EQ(report.checks().size(), 1u);
    const Check& got = report.checks()[0];
    EXPECT_EQ(got.verdict, c.verdict) << got.came;
    EXPECT_THAT(got.seen, HasSubstr(c.text));
    if (c.verdict == Verdict::kFail && c.stamp) {
      EXPECT_EQ(checkWhere(got), "TXT/版本信息.txt:1");
      EXPECT_THAT(got.seen, ::testing::AnyOf(HasSubstr("20100211130300"), HasSubstr("no date")));
    }
  }
}

TEST(CheckReportText, OneLinePerCheckThenTheSummary) {
  CheckReport report;
  report.add(Check{"login",
                   "head line",
                   Verdict::kFail,
                   "TXT/R1.txt",
                   1,
                   "\"DL   001\"",
                   "\"1 张三\"",
                   "the device list keeps 001 at 关机",
                   {"|x|"}});
  report.add(Check{"run", "stray posts", Verdict::kOk, "", 0, "none", "none", "", {}});
  EXPECT_EQ(report.text(RunInfo{9, 8, "/h/TXT/", 1.25}),
            "txfile-host-check: host window 9, checked from window 8, exchange directory /h/TXT/\n"
            "FAIL    login/head line: TXT/R1.txt:1: expected \"DL   001\"; came \"1 张三\"; the "
            "device list keeps 001 at 关机\n"
            "         |x|\n"
            "ok      run/stray posts: expected none; came none\n"
            "summary: 2 checks: 1 ok, 0 warning, 1 FAIL in 1.2 s\n");
  const std::string json = report.json(RunInfo{9, 8, "/h/TXT/", 1.25});
  EXPECT_THAT(json, HasSubstr("{\"verdict\":\"FAIL\",\"exchange\":\"login\",\"check\":\"head "
                              "line\",\"file\":\"TXT/R1.txt\",\"line\":1,"));
  EXPECT_THAT(json, HasSubstr("\"summary\":{\"checks\":2,\"ok\":1,\"warning\":0,\"fail\":1},"
                              "\"passed\":false}"));
}

TEST(CheckOptionsTest, HandleOptionsAndTheirMistakes) {
  std::string error;
  auto o = parseCheckOptions({"--json", "--only", "login", "--only=tables", "123"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->hostHandle, 123u);
  EXPECT_TRUE(o->json);
  EXPECT_EQ(o->only, (std::vector<Exchange>{Exchange::kLogin, Exchange::kTables}));
  o = parseCheckOptions({"--host-handle", "77", "--operator", "经理 6666", "--handset", "12"},
                        &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->hostHandle, 77u);
  EXPECT_EQ(o->operatorLogin, "经理 6666");
  EXPECT_EQ(o->handset, 12);
  EXPECT_TRUE(parseCheckOptions({"--help"}, &error)->help);

  const std::vector<std::vector<std::string>> refused{{},
                                                      {"0"},
                                                      {"12abc"},
                                                      {"1", "2"},
                                                      {"--only", "menu", "1"},
                                                      {"--handset", "300", "1"},
                                                      {"--operator", "admin", "1"},
                                                      {"--order"},
                                                      {"--colour", "1"}};
  for (const auto& args : refused) EXPECT_FALSE(parseCheckOptions(args, &error)) << args.size();

  EXPECT_EQ(optionWords(" --json  --operator \"admin 8888\"\t--only=login "),
            (std::vector<std::string>{"--json", "--operator", "admin 8888", "--only=login"}));
}

TEST(DeadlineTimersTest, FireEarliestFirstAndRepeatUntilStopped) {
  ManualClock clock;
  DeadlineTimers timers(clock);
  timers.start(1, 300);
  timers.start(2, 100);
  EXPECT_EQ(timers.nextDeadline(), clock.now() + Millis(100));
  EXPECT_FALSE(timers.takeDue());
  clock.advance(Millis(300));
  EXPECT_EQ(timers.takeDue(), 2);
  EXPECT_EQ(timers.takeDue(), 2);  // its second period ended at 200 ms
  EXPECT_EQ(timers.takeDue(), 1);
  EXPECT_EQ(timers.takeDue(), 2);  // the third at 300 ms
  EXPECT_FALSE(timers.takeDue());
  timers.stop(2);
  timers.start(1, 50);  // restarted from now
  EXPECT_EQ(timers.nextDeadline(), clock.now() + Millis(50));
}

}  // namespace
}  // namespace txfile
