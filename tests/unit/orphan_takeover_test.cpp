// A gateway left running by a host that has gone is told from every other holder of a port by
// what /proc says of it, and only it is ended; the process is held by a pidfd while it is read.
// The judgement on a table of holders, then a real process held, read, signalled and waited for.

#include "gateway/orphan_takeover.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

#include "common/pinned_process.h"
#include "support/test_support.h"

namespace txfile {
namespace {

const OwnIdentity kSelf{"/usr/bin/txfile", 1000, 7000};

// A gateway of this program and user, started by the host window 4100, holding COM3.
PortHolder gatewayOf(uint64_t hostHandle) {
  PortHolder h;
  h.pid = 4242;
  h.command = "txfile " + std::to_string(hostHandle);
  h.name = "txfile";
  h.executable = "/usr/bin/txfile";
  h.users = PinnedProcess::UserIds{1000, 1000};
  h.held = {"/srv/TXT/COM3"};
  h.hostHandle = hostHandle;
  return h;
}

TEST(OrphanTakeover, OnlyAGatewayWhoseHostHasGoneIsEnded) {
  constexpr uid_t kUnknown = static_cast<uid_t>(-1);
  struct Case {
    const char* what;
    const char* executable;
    const char* name;
    uid_t real, effective;  // kUnknown: not readable
    bool holds;             // still holds the port
    uint64_t handle;        // its command line's
    int window;             // what connect() to its host's window says: 0 bound, else errno
    HolderVerdict verdict;
    bool asked;  // whether its host's window was asked
  };
  const char* txfile = "/usr/bin/txfile";
  const int refused = ECONNREFUSED;
  const Case cases[] = {
      {"its host gone", txfile, "txfile", 1000, 1000, true, 4100, refused, HolderVerdict::kHostGone,
       true},
      {"upgraded", "/usr/bin/txfile (deleted)", "txfile", 1000, 1000, true, 4100, refused,
       HolderVerdict::kHostGone, true},
      {"started by our own window", txfile, "txfile", 1000, 1000, true, kSelf.hostHandle, 0,
       HolderVerdict::kRestartedHost, false},
      {"its host there", txfile, "txfile", 1000, 1000, true, 4100, 0, HolderVerdict::kHostAlive,
       true},
      {"its host's window not to be asked", txfile, "txfile", 1000, 1000, true, 4100, EACCES,
       HolderVerdict::kWindowUnknown, true},
      {"no handle", txfile, "txfile", 1000, 1000, true, 0, refused, HolderVerdict::kNoHandle,
       false},
      {"a copy named txfile", "/tmp/x/txfile", "txfile", 1000, 1000, true, 4100, refused,
       HolderVerdict::kNamedTxfile, false},
      {"a script named txfile", "/usr/bin/python3.11", "txfile", 1000, 1000, true, 4100, refused,
       HolderVerdict::kNamedTxfile, false},
      {"another program", "/usr/bin/minicom", "minicom", 1000, 1000, true, 4100, refused,
       HolderVerdict::kNotTxfile, false},
      {"unreadable", "", "x", 1000, 1000, true, 4100, refused, HolderVerdict::kNotTxfile, false},
      {"another user", txfile, "txfile", 1001, 1001, true, 4100, refused, HolderVerdict::kOtherUser,
       false},
      {"set-user-id to us", txfile, "txfile", 1001, 1000, true, 4100, refused,
       HolderVerdict::kOtherUser, false},
      {"users unknown", txfile, "txfile", kUnknown, kUnknown, true, 4100, refused,
       HolderVerdict::kOtherUser, false},
      {"let go meanwhile", txfile, "txfile", 1000, 1000, false, 4100, refused,
       HolderVerdict::kLetGo, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PortHolder holder = gatewayOf(c.handle);
    holder.executable = c.executable;
    holder.name = c.name;
    if (c.real == kUnknown)
      holder.users.reset();
    else
      holder.users = PinnedProcess::UserIds{c.real, c.effective};
    if (!c.holds) holder.held.clear();
    std::vector<uint64_t> asked;
    const HolderJudgement j = judgeHolder(holder, kSelf, [&](uint64_t handle) {
      asked.push_back(handle);
      return c.window;
    });
    EXPECT_EQ(j.verdict, c.verdict);
    EXPECT_EQ(asked, c.asked ? std::vector<uint64_t>{4100} : std::vector<uint64_t>{});
    EXPECT_EQ(endsHolder(j.verdict),
              c.verdict == HolderVerdict::kHostGone || c.verdict == HolderVerdict::kRestartedHost);
  }
}

TEST(OrphanTakeover, TheHandleIsReadAfterTheWatchingOptions) {
  const struct {
    std::vector<std::string> args;
    uint64_t handle;
  } cases[] = {
      {{"/usr/bin/txfile", "4100"}, 4100},
      {{"txfile", "--metrics", "/run/txfile.prom", "--capture=/var/log/txfile.pcapng", "4100"},
       4100},
      {{"txfile", "4100abc"}, 4100},
      {{"txfile", "--help"}, 0},
      {{"txfile", "--unknown", "4100"}, 0},
      {{"txfile"}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(gatewayHostHandle(c.args), c.handle) << c.args.back();
}

TEST(OrphanTakeover, TheEventLinesSayWhatBecomesOfTheHolder) {
  const PortHolder gone = gatewayOf(4100);
  EXPECT_EQ(holderEventText(gone, {HolderVerdict::kHostGone}, kSelf),
            "process 4242 (txfile 4100) holds a port: a gateway left running; its host's window "
            "txfile/window/4100 no longer exists: ending it with SIGTERM");
  PortHolder named = gatewayOf(4100);
  named.executable = "/opt/old/txfile";
  named.command = "/opt/old/txfile 4100";
  EXPECT_EQ(holderEventText(named, {HolderVerdict::kNamedTxfile}, kSelf),
            "process 4242 (/opt/old/txfile 4100) holds a port, left alone: it is named txfile, but "
            "its executable is /opt/old/txfile, not /usr/bin/txfile");
  EXPECT_EQ(endedEventText(4242, false, kTakeoverWait),
            "process 4242 has not ended within 5.0 s of SIGTERM (is it stopped?): left alone");
}

// A real process: held, read through /proc while held, signalled through its pidfd.
TEST(PinnedProcessTest, ReadsSignalsAndWaitsForTheProcessItHolds) {
  testing::TempDir dir;
  // A copy of sleep whose file is removed while it runs, as an upgrade replaces a program.
  const std::string program = dir.path() + "txfile";
  std::filesystem::copy_file("/bin/sleep", program);
  ::chmod(program.c_str(), 0755);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program.c_str(), "txfile", "4100", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  std::optional<PinnedProcess> process;
  // exec has happened once the process names its new program.
  for (int i = 0; i < 200; ++i) {
    process = PinnedProcess::pin(child);
    if (process && process->name() == "txfile") break;
    ::usleep(10'000);
  }
  ASSERT_TRUE(process);
  ::unlink(program.c_str());
  EXPECT_EQ(process->executable(), program + " (deleted)");
  EXPECT_EQ(process->name(), "txfile");
  ASSERT_TRUE(process->userIds());
  EXPECT_EQ(process->userIds()->real, ::getuid());
  EXPECT_EQ(gatewayHostHandle(process->arguments()), 4100u);

  EXPECT_FALSE(process->waitForEnd(std::chrono::steady_clock::now()));
  EXPECT_EQ(process->signal(SIGTERM), 0);
  EXPECT_TRUE(process->waitForEnd(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // Reaped: the pidfd still names that process, never one that takes its id.
  EXPECT_EQ(process->signal(0), ESRCH);
  EXPECT_FALSE(PinnedProcess::pin(child));
}

}  // namespace
}  // namespace txfile
