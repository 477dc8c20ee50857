// The operator's login through TXT/DL.txt.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "host/host_link.h"
#include "host/login_exchange.h"
#include "support/fakes.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::readFile;
using testing::writeFile;

class LoginTest : public ::testing::Test {
 protected:
  // Login files live under TXT, so it must exist before a request is written; the "unwritable"
  // case removes it to make file creation fail.
  LoginTest() { ::mkdir((dir.path() + "TXT").c_str(), 0755); }
  // Masking with 07777 drops the file-type bits, so the result compares directly with 0600.
  mode_t loginFileMode() const {
    struct stat st {};
    ::stat(files.loginPath().c_str(), &st);
    return st.st_mode & 07777;
  }

  testing::TempDir dir;
  testing::RecordingBoxes boxes;
  testing::RecordingPoster poster;
  testing::FakeTimers timers;
  SystemWallClock clock;
  // Fields initialise in declaration order, so dir, boxes and clock must come before files, and
  // files must come before link.
  ExchangeFiles files{dir.path(), boxes, clock};
  HostLink link{files, poster, timers, boxes};
};

TEST_F(LoginTest, WritesGbkRequestReadableByOwnerOnly) {
  // A longer file with mode 0644 checks that the request truncates the old content and narrows the
  // mode to owner-only.
  writeFile(files.loginPath(), "an old answer that is longer\r\n");
  ::chmod(files.loginPath().c_str(), 0644);
  ASSERT_TRUE(link.sendLoginRequest("张三", "ab12"));
  // The request is the GBK name, a space, then the password: 4 name bytes + 1 + 4 = 9.
  EXPECT_EQ(readFile(files.loginPath()), "\xD5\xC5\xC8\xFD ab12");  // 9 bytes
  EXPECT_EQ(loginFileMode(), 0600u);
  EXPECT_EQ(poster.posted, std::vector<int64_t>{kLoginExchange});

  ::unlink(files.loginPath().c_str());
  ASSERT_TRUE(link.sendLoginRequest("", ""));
  EXPECT_EQ(readFile(files.loginPath()), " ");
  EXPECT_EQ(loginFileMode(), 0600u);
  EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(LoginTest, RequestNotHandedOverSaysWhy) {
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    std::string box;
  } cases[] = {
      {"unwritable", [&] { ::rmdir((dir.path() + "TXT").c_str()); },
       "创建文件出错！\n" + files.loginPath() + ": No such file or directory"},
      // The request is written, but the host is gone: as for an order's hand-over.
      {"host gone", [&] { poster.refuseWith = ECONNREFUSED; },
       "通知主机程序出错！\n" + files.loginPath() +
           ": 0x500 to txfile/window/77: Connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Boxes are cleared for each case so it expects only its own message, and TXT is recreated
    // after each case.
    boxes.clear();
    c.breakIt();
    EXPECT_FALSE(link.sendLoginRequest("u", "p"));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.box});
    EXPECT_TRUE(poster.posted.empty());
    ::mkdir((dir.path() + "TXT").c_str(), 0755);
  }
}

// Only the first line counts, read as an integer that may have leading blanks and a sign, with
// trailing junk ignored; any non-zero value accepts. "\t-3x" gives -3 and is accepted, while "+0",
// "abc" and "\n1" (an empty first line) are rejected.
TEST_F(LoginTest, HostAnswerDecidesFromTheFirstLine) {
  std::vector<bool> verdicts;
  link.setLoginAnswerHandler([&](bool accepted) { verdicts.push_back(accepted); });
  struct Case {
    const char* answer;
    bool accepted;
  } cases[] = {
      {" 1 \r\n0\r\n", true},
      {"0", false},
      {"", false},
      {"abc", false},
      {"2", true},
      {"\t-3x", true},
      {"+0", false},
      {"\n1", false},
      {"99999999999999999999999", true},
      {"\xEF\xBB\xBF"
       "1\r\n",
       true},  // a byte-order mark is no part of the number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    verdicts.clear();
    writeFile(files.loginPath(), c.answer);
    link.onHostMessage(kLoginExchange);
    EXPECT_EQ(verdicts, std::vector<bool>{c.accepted});
  }
  EXPECT_TRUE(boxes.texts().empty());

  // A missing answer file must not call the handler; one read-error box names the path and the
  // errno text.
  verdicts.clear();
  ::unlink(files.loginPath().c_str());
  link.onHostMessage(kLoginExchange);
  EXPECT_TRUE(verdicts.empty());
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"读取DL.txt文件出错！\n" + files.loginPath() +
                                                    ": No such file or directory"});
}

}  // namespace
}  // namespace txfile
