// The simulators' command lines: both read "--name value" and "--name=value" alike, and a
// bad line is refused with the message the program prints before its usage.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "sim/host_app.h"
#include "sim/stations_app.h"

namespace txfile::sim {
namespace {

using Args = std::vector<std::string>;

// Neither program's default may come from whatever the test runner has in its environment.
class SimOptions : public ::testing::Test {
 protected:
  // TXFILE_HOME supplies the default --home for both programs. It is fixed here so the expected
  // "/exchange/" does not depend on the runner, and it is removed after each test.
  SimOptions() { setenv("TXFILE_HOME", "/exchange", 1); }
  ~SimOptions() override { unsetenv("TXFILE_HOME"); }
};

TEST_F(SimOptions, HostTakesBothForms) {
  // `why` starts non-empty to show that a successful parse clears it.
  std::string why = "stale";
  auto o = parseHostOptions({}, &why);
  ASSERT_TRUE(o);
  EXPECT_EQ(why, "");
  // Every directory option gets a trailing slash appended, both the one from the environment and
  // one given on the command line.
  EXPECT_EQ(o->home, "/exchange/");
  EXPECT_NE(o->gateway.find("txfile"), std::string::npos);
  EXPECT_FALSE(o->commands);

  o = parseHostOptions({"--home=/a", "--gateway", "/bin/gw", "--delay", "250", "--silent",
                        "--refuse-orders=no", "--init-home", "demo", "--commands"},
                       &why);
  ASSERT_TRUE(o) << why;
  EXPECT_EQ(o->home, "/a/");
  EXPECT_EQ(o->gateway, "/bin/gw");
  EXPECT_EQ(o->delayMs, 250);
  EXPECT_TRUE(o->silent);
  // A flag takes no value: "=no" after it is ignored and the flag is still set.
  EXPECT_TRUE(o->refuseOrders);  // a flag passes over an inline value
  EXPECT_EQ(o->initHome, "demo");
  EXPECT_TRUE(o->commands);

  // A value is taken as it stands, even when it looks like an option.
  o = parseHostOptions({"--home", "--help"}, &why);
  ASSERT_TRUE(o) << why;
  EXPECT_EQ(o->home, "--help/");
}

TEST_F(SimOptions, StationsTakeBothForms) {
  std::string why;
  auto o = parseStationsOptions({}, &why);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->home, "/exchange/");
  // Standard input is read unless --no-stdin is given.
  EXPECT_TRUE(o->readStdin);

  o = parseStationsOptions(
      {"--home", "h", "--script=s.txt", "--loss", "0.5", "--corrupt=1", "--duplicate", "0",
       "--seed=7", "--baud", "9600", "--no-stdin", "--save-tables=out"},
      &why);
  ASSERT_TRUE(o) << why;
  EXPECT_EQ(o->home, "h/");
  EXPECT_EQ(o->script, "s.txt");
  // Impairment probabilities are parsed as doubles. --seed goes into the same group as an unsigned
  // number.
  EXPECT_EQ(o->impairments.loss, 0.5);
  EXPECT_EQ(o->impairments.corrupt, 1.0);
  EXPECT_EQ(o->impairments.duplicate, 0.0);
  EXPECT_EQ(o->impairments.seed, 7u);
  EXPECT_EQ(o->baud, 9600);
  EXPECT_FALSE(o->readStdin);
  EXPECT_EQ(o->saveTables, "out/");
}

TEST_F(SimOptions, ReplayTakesItsFilesOneAfterAnother) {
  std::string why;
  // Each --replay collects the arguments after it until the next option, and a later --replay adds
  // to the same list.
  auto o = parseStationsOptions({"--replay", "a.pcapng", "b.pcapng", "--speed=2.5", "--json",
                                 "--home", "lab", "--replay", "c.pcapng"},
                                &why);
  ASSERT_TRUE(o) << why;
  EXPECT_EQ(o->replayFiles, (Args{"a.pcapng", "b.pcapng", "c.pcapng"}));
  EXPECT_EQ(o->speed, 2.5);
  EXPECT_TRUE(o->json);
  EXPECT_EQ(o->home, "lab/");
  // The host takes one capture file inline with --replay=, and more after a spaced --replay.
  const auto h =
      parseHostOptions({"--replay=a.pcapng", "--gateway", "gw", "--replay", "b", "c"}, &why);
  ASSERT_TRUE(h) << why;
  EXPECT_EQ(h->replayFiles, (Args{"a.pcapng", "b", "c"}));
}

// An empty message means help was asked for: usage on standard output, exit code 0.
TEST_F(SimOptions, RefusedLines) {
  struct Case {
    bool host;
    Args args;
    std::string error;
  };
  // "--help=x" is still help because a flag ignores an inline value, while "-h=x" is unknown
  // because -h is matched only as a whole word. Numbers are range-checked: a delay of 12345678 and
  // a baud rate above 10000000 are refused. Unlike --home, --replay does not take an option as its
  // file. It also excludes impairments and --silent, needs --home, and needs a speed of at least
  // 1.
  const Case cases[] = {
      {true, {"--help"}, ""},
      {true, {"--home", "x", "-h"}, ""},
      {true, {"--help=x"}, ""},
      {true, {"-h=x"}, "unknown option -h=x"},
      {true, {"--bogus=1"}, "unknown option --bogus=1"},
      {true, {"--home"}, "--home needs a value"},
      {true, {"--delay=abc"}, "--delay takes milliseconds, not \"abc\""},
      {true, {"--delay", "12345678"}, "--delay takes milliseconds, not \"12345678\""},
      {false, {"--help"}, ""},
      {false, {"--verbose"}, "unknown option --verbose"},
      {false, {"--no-stdin", "--script"}, "--script needs a value"},
      {false, {"--corrupt", "2"}, "--corrupt takes a probability from 0 to 1, not \"2\""},
      {false, {"--seed=-1"}, "--seed takes a whole number, not \"-1\""},
      {false,
       {"--baud=10000001"},
       "--baud takes a line rate in bit/s (0 for unpaced), not \"10000001\""},
      {false, {"--replay", "--json"}, "--replay needs a capture file"},
      {false, {"--replay", "a", "--loss", "0.1"}, "--loss does not go with --replay"},
      {false,
       {"--replay", "a"},
       "--replay needs --home DIR, a new directory to lay the site out in"},
      {false,
       {"--replay", "a", "--speed", "0.5"},
       "--speed takes a factor from 1 on (1: the captured timing), not \"0.5\""},
      {false, {"--json"}, "--json goes with --replay only"},
      {true, {"--replay", "a", "--silent"}, "--silent does not go with --replay"},
      {true, {"--replay"}, "--replay needs a capture file"},
  };
  for (const Case& c : cases) {
    // Starting from "stale" proves that the parser overwrites `why`. This matters for help, where
    // the expected message is empty.
    std::string why = "stale";
    bool taken = c.host ? parseHostOptions(c.args, &why).has_value()
                        : parseStationsOptions(c.args, &why).has_value();
    EXPECT_FALSE(taken) << c.args[0];
    EXPECT_EQ(why, c.error) << c.args[0];
  }
}

}  // namespace
}  // namespace txfile::sim
