// The host's window handle from the command line.

#include "common/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace txfile {
namespace {

// Prepends "txfile" as argv[0], so each case lists only the real arguments: {"123"} reaches
// parseHostHandle as argc 2.
uint64_t handleOf(std::vector<const char*> args) {
  args.insert(args.begin(), "txfile");
  return parseHostHandle(static_cast<int>(args.size()), args.data());
}

// The arguments are read as one text joined by blanks. Leading blanks and a plus sign are skipped,
// and the digits stop at the first non-digit. No leading digit, a minus sign, or a value above
// 18446744073709551615 gives 0.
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
    // Streams the first argument so that a failing case can be told apart from the others.
    EXPECT_EQ(handleOf(c.args), c.handle) << (c.args.empty() ? "(none)" : c.args[0]);
  }
  // With no argv at all, not even a program name, the result is still 0.
  EXPECT_EQ(parseHostHandle(0, nullptr), 0u);
}

// An option is recognised only in first place. Behind a number it is just more text after the
// digits, so {"12", "--help"} runs with handle 12. An unknown "--" word is kBadOption, and a text
// with no handle is kNoHandle.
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
      {{"--helpme"}, Request::kBadOption, 0},
      {{"-5"}, Request::kNoHandle, 0},
      {{}, Request::kNoHandle, 0},
      {{" 77x"}, Request::kRun, 77},
  };
  for (const Case& c : cases) {
    // Copied because c is const and the program name must be inserted in front.
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "txfile");
    const CommandLine line = readCommandLine(static_cast<int>(args.size()), args.data());
    const char* shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(line.request, c.request) << shown;
    EXPECT_EQ(line.hostHandle, c.handle) << shown;
  }
}

// Options are read only until the handle. --capture-size counts millions of bytes, so 100 becomes
// 100'000'000, and zero or a fraction is refused. Both "--opt value" and "--opt=value" are
// accepted.
TEST(CommandLine, WatchingOptionsComeBeforeTheHandle) {
  using Request = CommandLine::Request;
  struct Case {
    std::vector<const char*> args;
    Request request;
    uint64_t handle;
    WatchOptions watch;
    const char* error;
  } cases[] = {
      {{"--metrics", "/m.prom", "12"}, Request::kRun, 12, {"/m.prom", "", 0, 0}, ""},
      {{"--capture=/c.pcapng", "--capture-size", "100", "--capture-files=5", "7"},
       Request::kRun,
       7,
       {"", "/c.pcapng", 100'000'000, 5},
       ""},
      {{"--metrics", "/m.prom"}, Request::kNoHandle, 0, {"/m.prom", "", 0, 0}, ""},
      {{"--capture-size", "0", "7"}, Request::kBadOption, 0, {}, "--capture-size takes"},
      {{"--capture-size=1.5", "7"}, Request::kBadOption, 0, {}, "--capture-size takes"},
      {{"--capture-files", "x", "7"}, Request::kBadOption, 0, {}, "--capture-files takes"},
      {{"--metrics"}, Request::kBadOption, 0, {}, "--metrics needs a value"},
      {{"--metrics=", "7"}, Request::kBadOption, 0, {}, "--metrics needs a value"},
      {{"--trace", "7"}, Request::kBadOption, 0, {}, "unknown option --trace"},
      {{"7", "--metrics", "/m"}, Request::kRun, 7, {}, ""},  // after the handle: not read
  };
  for (const Case& c : cases) {
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "txfile");
    const CommandLine line = readCommandLine(static_cast<int>(args.size()), args.data());
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(line.request, c.request);
    EXPECT_EQ(line.hostHandle, c.handle);
    // Only the expected prefix of the error is compared, so an empty expectation accepts any error
    // text.
    EXPECT_EQ(line.error.substr(0, std::string(c.error).size()), c.error);
    // The watch fields of a refused command line are not checked.
    if (c.request == Request::kBadOption) continue;
    EXPECT_EQ(line.watch.metricsPath, c.watch.metricsPath);
    EXPECT_EQ(line.watch.capturePath, c.watch.capturePath);
    EXPECT_EQ(line.watch.captureSizeBytes, c.watch.captureSizeBytes);
    EXPECT_EQ(line.watch.captureFiles, c.watch.captureFiles);
  }
}

// Changes the process environment, so the variables are removed at the end.
TEST(CommandLine, TheEnvironmentFillsWhatTheCommandLineLeftOpen) {
  ::setenv("TXFILE_METRICS", "/env.prom", 1);
  ::setenv("TXFILE_CAPTURE", "/env.pcapng", 1);
  ::setenv("TXFILE_CAPTURE_FILES", "3", 1);
  // Only empty fields take the environment's value: the given metrics path stays, and the capture
  // path and file count come from the variables.
  WatchOptions watch{"/given.prom", "", 0, 0};
  std::string error;
  EXPECT_TRUE(watchOptionsFromEnvironment(watch, error));
  EXPECT_EQ(watch.metricsPath, "/given.prom");
  EXPECT_EQ(watch.capturePath, "/env.pcapng");
  EXPECT_EQ(watch.captureFiles, 3u);
  ::setenv("TXFILE_CAPTURE_SIZE", "lots", 1);
  WatchOptions bad;
  // A capture size that is not a number fails. The error begins with the variable's name and ": ",
  // which is 21 characters.
  EXPECT_FALSE(watchOptionsFromEnvironment(bad, error));
  EXPECT_EQ(error.substr(0, 21), "TXFILE_CAPTURE_SIZE: ");
  for (const char* name :
       {"TXFILE_METRICS", "TXFILE_CAPTURE", "TXFILE_CAPTURE_FILES", "TXFILE_CAPTURE_SIZE"})
    ::unsetenv(name);
}

}  // namespace
}  // namespace txfile
