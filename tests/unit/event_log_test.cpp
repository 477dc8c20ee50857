// The lines on standard error: their wall-clock time, the event log's two forms, and the writer
// that never waits for a reader that does not read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/event_log.h"
#include "common/line_writer.h"
#include "common/local_time.h"

namespace txfile {
namespace {

// Sets TZ and calls tzset so local-time conversions use the given zone, then on destruction
// restores the earlier TZ, or unsets it when none was saved.
class WithTimeZone {
 public:
  explicit WithTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // tzset runs again after restoring so that later tests in the process convert with the restored
  // zone.
  ~WithTimeZone() {
    if (old_.empty())
      ::unsetenv("TZ");
    else
      ::setenv("TZ", old_.c_str(), 1);
    ::tzset();
  }

 private:
  std::string old_;
};

// 2026-12-17 06:31:05.123 UTC.
const WallTime kMoment{std::chrono::milliseconds(1797489065123)};

// In POSIX zone strings the sign is the reverse of the ISO offset, so "CST-8" is +08:00:
// 06:31:05.123 UTC plus 8 hours gives 14:31:05.123, and "HST10" takes 10 hours off, giving 20:31
// on the previous day.
TEST(LocalTime, IsoWithMillisecondsAndTheOffsetOfTheLocalZone) {
  struct Case {
    const char* tz;  // POSIX zones: no time-zone database needed
    const char* text;
  } cases[] = {
      {"UTC0", "2026-12-17T06:31:05.123+00:00"},  {"CST-8", "2026-12-17T14:31:05.123+08:00"},
      {"EST5", "2026-12-17T01:31:05.123-05:00"},  {"IST-5:30", "2026-12-17T12:01:05.123+05:30"},
      {"HST10", "2026-12-16T20:31:05.123-10:00"},
  };
  for (const Case& c : cases) {
    WithTimeZone zone(c.tz);
    EXPECT_EQ(localTimeText(kMoment), c.text) << c.tz;
  }
  // A 12-byte buffer holds only 11 characters and the terminator, and formatLocalTime returns 11,
  // the count it wrote, not the length of the full text.
  WithTimeZone zone("UTC0");
  char small[12];
  EXPECT_EQ(formatLocalTime(small, sizeof small, kMoment), 11u);
  EXPECT_STREQ(small, "2026-12-17T");
}

// The last argument selects the journal form, where a "<n>" priority (3 for error, 4 for warning,
// 6 for info) leads the line and the level word is left out.
TEST(EventLog, LevelWordOnATerminalAndThePriorityFirstInTheJournal) {
  WithTimeZone zone("CST-8");
  EXPECT_EQ(eventLine(EventLevel::kWarning, "station 2 (COM4) lost", kMoment, false),
            "2026-12-17T14:31:05.123+08:00 txfile: warning: station 2 (COM4) lost");
  EXPECT_EQ(eventLine(EventLevel::kError, "x", kMoment, true),
            "<3>2026-12-17T14:31:05.123+08:00 txfile: x");
  EXPECT_EQ(eventLine(EventLevel::kInfo, "x", kMoment, true).substr(0, 3), "<6>");
  EXPECT_EQ(eventLine(EventLevel::kWarning, "x", kMoment, true).substr(0, 3), "<4>");
}

// The pipe's capacity is set to 4096 bytes so that a writer fills it after a few dozen lines.
struct Pipe {
  Pipe() {
    EXPECT_EQ(::pipe2(fd, O_CLOEXEC), 0);
    ::fcntl(fd[1], F_SETPIPE_SZ, 4096);
  }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  // Reading is non-blocking, so the loop stops when the pipe is empty (read fails) or when the
  // write end is closed (read returns 0).
  std::string readSome() {
    char buf[65536];
    ::fcntl(fd[0], F_SETFL, O_NONBLOCK);
    std::string out;
    for (ssize_t n; (n = ::read(fd[0], buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<size_t>(n));
    return out;
  }
  // -1 marks an end that is already closed, so the destructor skips it.
  int fd[2] = {-1, -1};
};

// The two-argument write puts its first argument in front of the text, and drain reports whether
// everything queued reached the pipe within the time given.
TEST(LineWriter, LinesArriveWholeAndInOrder) {
  Pipe p;
  {
    LineWriter writer(p.fd[1]);
    writer.write("one");
    writer.write("<4>", "two");
    EXPECT_TRUE(writer.drain(Millis(5000)));
    EXPECT_EQ(writer.linesLost(), 0u);
  }
  EXPECT_EQ(p.readSome(), "one\n<4>two\n");
}

TEST(LineWriter, AReaderThatDoesNotReadCostsLinesNotTheWriter) {
  Pipe p;
  // The ring holds 16 KiB, and "<4>" is the prefix the loss notices carry, which the parsing below
  // relies on.
  LineWriter writer(p.fd[1], 16 * 1024, "<4>");
  const std::string line(100, 'x');
  // Far more than the pipe and the ring hold together (about 200 lines): every write returns at
  // once.
  for (int i = 0; i < 1000; ++i) writer.write(line);
  EXPECT_FALSE(writer.drain(Millis(50)));
  const uint64_t lost = writer.linesLost();
  EXPECT_GT(lost, 500u);
  // The reader wakes up: what was kept arrives, each run of lost lines said where it was.
  std::string got;
  while (!writer.drain(Millis(10))) got += p.readSome();
  got += p.readSome();
  writer.write("after");
  ASSERT_TRUE(writer.drain(Millis(5000)));
  got += p.readSome();
  uint64_t kept = 0, noted = 0;
  std::string last;
  // Only complete lines are counted, and a notice's count starts at offset 11, just after
  // "<4>txfile: " (3 + 8 characters).
  for (size_t at = 0, end; (end = got.find('\n', at)) != std::string::npos; at = end + 1) {
    last = got.substr(at, end - at);
    if (last == line) {
      ++kept;
    } else if (last.rfind("<4>txfile: ", 0) == 0) {
      EXPECT_NE(last.find(" lines lost: standard error was not read in time"), std::string::npos);
      noted += std::stoull(last.substr(11));
    } else {
      EXPECT_EQ(last, "after");
    }
  }
  EXPECT_EQ(last, "after");
  // Each lost line must be reported by exactly one notice, and kept and reported lines together
  // must make up all 1000 writes.
  EXPECT_EQ(noted, lost);
  EXPECT_EQ(kept + noted, 1000u);
}

// With SIGPIPE ignored, a write to a pipe whose read end is closed fails with EPIPE instead of
// ending the process, so drain still finishes and the lines are counted as lost.
TEST(LineWriter, AReaderThatHasGoneCostsTheLinesAndNothingElse) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  Pipe p;
  ::close(p.fd[0]);
  p.fd[0] = -1;
  {
    LineWriter writer(p.fd[1]);
    for (int i = 0; i < 100; ++i) writer.write("line");
    EXPECT_TRUE(writer.drain(Millis(5000)));
    writer.write("later");
    EXPECT_GE(writer.linesLost(), 1u);
  }
  ::sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
}  // namespace txfile
