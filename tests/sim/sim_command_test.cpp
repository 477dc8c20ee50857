// The command language of txfile-stations: an interface that tests and integrators use.
#include <gtest/gtest.h>

#include "sim/command.h"

namespace txfile::sim {
namespace {

// Each case gives the kind, handset and station the line must yield, with -1 where the command
// carries no handset or station; the cases also show that surrounding spaces, a tab between words
// and a trailing CR are accepted.
TEST(SimCommand, TakesEveryCommandOfTheGrammar) {
  struct Case {
    const char* line;
    Command::Kind kind;
    int handset;
    int station;
  };
  const Case cases[] = {
      {"poweron 7", Command::kPowerOn, 7, -1},
      {"login 7 001 1234", Command::kLogin, 7, -1},
      {"order 7 AB123456 20001:2 40001:1", Command::kOrder, 7, -1},
      {"request 7 3 1 4142", Command::kRequest, 7, -1},
      {"request 7 0 0", Command::kRequest, 7, -1},
      {"page 7 8 2", Command::kPage, 7, -1},
      {"testreq 7 12 41", Command::kTestReq, 7, -1},
      {"linktest 2", Command::kLinkTest, -1, 2},
      {"move 7 2", Command::kMove, 7, 2},
      {"switch 2 on", Command::kSwitch, -1, 2},
      {"silent 255 off", Command::kSilent, 255, -1},
      {"  refuse\t0 on  ", Command::kRefuse, 0, -1},
      {"unplug 3", Command::kUnplug, -1, 3},
      {"plug 3", Command::kPlug, -1, 3},
      {"quit\r", Command::kQuit, -1, -1},
  };
  for (const Case& c : cases) {
    // The false argument parses a command line rather than a script line, so a leading "@time" is
    // refused, as the malformed-lines test shows.
    CommandLine parsed = parseCommandLine(c.line, false);
    ASSERT_TRUE(parsed.command) << c.line << ": " << parsed.error;
    EXPECT_EQ(parsed.command->kind, c.kind) << c.line;
    EXPECT_EQ(parsed.command->handset, c.handset) << c.line;
    EXPECT_EQ(parsed.command->station, c.station) << c.line;
  }
  // A dish count of 300 is taken whole, so counts are not held to a byte the way a handset number
  // is ("poweron 256" fails).
  auto order = parseCommandLine("order 7 AB123456 20001:2 40001:300", false).command;
  ASSERT_TRUE(order);
  EXPECT_EQ(order->orderId, "AB123456");
  ASSERT_EQ(order->items.size(), 2u);
  EXPECT_EQ(order->items[1].dish, "40001");
  EXPECT_EQ(order->items[1].count, 300u);
  // The data field is hex, two digits per byte: "4142" becomes 0x41 0x42, while the app number 3
  // stays decimal.
  auto request = parseCommandLine("request 7 3 1 4142", false).command;
  EXPECT_EQ(request->app, 3);
  EXPECT_EQ(request->data, (std::vector<uint8_t>{0x41, 0x42}));
  // The fill byte is hex and lowercase digits are accepted ("4a" gives 0x4A); the length 12 is
  // decimal.
  auto test = parseCommandLine("testreq 7 12 4a", false).command;
  EXPECT_EQ(test->length, 12);
  EXPECT_EQ(test->fill, 0x4A);
  EXPECT_TRUE(parseCommandLine("switch 2 off", false).command->on == false);
}

// Every bad line must give no command and a non-empty error, so that a caller can always report
// why a line was refused.
TEST(SimCommand, ReportsMalformedLines) {
  const char* bad[] = {
      "fly 7",        // unknown
      "poweron",      // missing handset
      "poweron 256",  // not a byte
      "poweron -1",
      "poweron 7 8",                // too many
      "login 7 001",                // no password
      "order 7 AB1234 20001:2",     // identifier of 6 characters
      "order 7 AB123456",           // no dish
      "order 7 AB123456 20001",     // no count
      "order 7 AB123456 200011:1",  // code of 6 characters
      "order 7 AB123456 20001:0",   // no dishes at all
      "request 7 3 1 414",          // odd hex
      "request 7 3 1 zz",
      "request 7 300 1",
      "page 7 8 0",
      "testreq 7 6 41",  // shorter than the head
      "testreq 7 12 4",
      "linktest 10",
      "switch 2 maybe",
      "unplug",
      "plug 12",
      "@1 poweron 7",  // times belong to scripts
  };
  for (const char* line : bad) {
    CommandLine parsed = parseCommandLine(line, false);
    EXPECT_FALSE(parsed.command) << line;
    EXPECT_FALSE(parsed.error.empty()) << line;
  }
  // Empty, all-space and "#" comment lines are not errors: they are flagged blank instead.
  for (const char* blank : {"", "   ", "# a comment"})
    EXPECT_TRUE(parseCommandLine(blank, false).blank);
}

// Script lines may start with "@seconds", fractional allowed; without it at stays -1, and an
// empty, non-numeric or negative time, or a time with no command, is refused.
TEST(SimCommand, ScriptLinesMayCarryATime) {
  CommandLine timed = parseCommandLine("@2.5 poweron 7", true);
  ASSERT_TRUE(timed.command);
  EXPECT_DOUBLE_EQ(timed.at, 2.5);
  EXPECT_EQ(parseCommandLine("poweron 7", true).at, -1);
  for (const char* bad : {"@ poweron 7", "@x poweron 7", "@-1 poweron 7", "@3"})
    EXPECT_FALSE(parseCommandLine(bad, true).command) << bad;
}

// Lines are sorted by time with file order kept among equal times; an untimed line takes the time
// of the line before it (poweron 2 at 3), comments are dropped, and an unreadable line is skipped
// and reported with its line number counted from 1, comments included.
TEST(SimCommand, AScriptRunsInTimeOrderAndSkipsWhatItCannotRead) {
  std::vector<std::string> skipped;
  const std::vector<ScriptLine> script = parseScript(
      "@3 poweron 1\r\n"
      "poweron 2\n"  // due with the line before it
      "# a comment\n"
      "@1\tpoweron 3\n"
      "poweron 9 9\n"
      "@1 poweron 4",
      &skipped);
  std::vector<std::pair<double, std::string>> got;
  for (const ScriptLine& l : script) got.emplace_back(l.at, l.text);
  EXPECT_EQ(got, (std::vector<std::pair<double, std::string>>{
                     {1, "poweron 3"}, {1, "poweron 4"}, {3, "poweron 1"}, {3, "poweron 2"}}));
  EXPECT_EQ(skipped, std::vector<std::string>{"line 5: usage: poweron H"});
}

}  // namespace
}  // namespace txfile::sim
