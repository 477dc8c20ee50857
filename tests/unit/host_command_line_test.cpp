// The host's window handle from the command line.

#include "common/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace txfile {
namespace {

uint64_t handleOf(std::vector<const char*> args) {
  args.insert(args.begin(), "txfile");
  return parseHostHandle(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, ReadsLeadingDecimalNumber) {
  struct Case {
    std::vector<const char*> args;
    uint64_t handle;
  } cases[] = {
      {{"123"}, 123},
      {{"123abc"}, 123},
      {{" +5"}, 5},
      {{"\t42", "7"}, 42},
      {{"", "9"}, 9},  // the arguments read as one text: " 9"
      {{"0"}, 0},
      {{}, 0},
      {{""}, 0},
      {{"abc"}, 0},
      {{"x12"}, 0},
      {{"-5"}, 0},  // a handle is never negative
      {{"18446744073709551615"}, 18446744073709551615ULL},
      {{"18446744073709551616"}, 0},  // wider than 64 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(handleOf(c.args), c.handle) << (c.args.empty() ? "(none)" : c.args[0]);
  }
  EXPECT_EQ(parseHostHandle(0, nullptr), 0u);
}

TEST(CommandLine, HelpAndVersionOnlyAsTheFirstArgument) {
  using Request = CommandLine::Request;
  struct Case {
    std::vector<const char*> args;
    Request request;
    uint64_t handle;
  } cases[] = {
      {{"--help"}, Request::kHelp, 0},
      {{"--version"}, Request::kVersion, 0},
      {{"--version", "12"}, Request::kVersion, 0},
      {{"12", "--help"}, Request::kRun, 12},  // the number ends at the blank
      {{"--helpme"}, Request::kNoHandle, 0},
      {{"-5"}, Request::kNoHandle, 0},
      {{}, Request::kNoHandle, 0},
      {{" 77x"}, Request::kRun, 77},
  };
  for (const Case& c : cases) {
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "txfile");
    const CommandLine line = readCommandLine(static_cast<int>(args.size()), args.data());
    const char* shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(line.request, c.request) << shown;
    EXPECT_EQ(line.hostHandle, c.handle) << shown;
  }
}

}  // namespace
}  // namespace txfile
