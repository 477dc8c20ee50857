#pragma once
// What txfile-host and txfile-stations share around their main(): the clock they report
// times on, the exchange directory they default to, and the command-line reader.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace txfile::sim {

double monotonicSeconds();

// A JSON event that begins with "time" (seconds since `origin`), with "local_time" added at its
// end: that moment on the wall clock in local time, ISO 8601 with milliseconds and the offset
// from UTC, as the gateway's lines on standard error begin, so that the two line up. Other
// lines are returned as they are.
std::string withLocalTime(std::string json, std::chrono::system_clock::time_point origin);

// A directory as a prefix for file names: "." when empty, always ending in '/'.
std::string withSlash(std::string dir);

// TXFILE_HOME, or the working directory when it is unset or empty; ends in '/'.
std::string homeFromEnvironment();

// Takes one known option (a flag's value is empty); false refuses it, with the error set by
// the taker.
using OptionTaker = std::function<bool(const std::string& name, const std::string& value)>;

// Reads "--name value" and "--name=value" in order; a flag given "=value" ignores it. False
// when reading stopped: with *error empty when --help or -h asked for the usage, otherwise
// saying why (an unknown option, a missing value, or what take() refused).
bool readOptions(const std::vector<std::string>& args,
                 std::initializer_list<std::string_view> flags,
                 std::initializer_list<std::string_view> withValue, const OptionTaker& take,
                 std::string* error);

// Commands on standard input as they arrive, for a program that polls it: read() once what poll()
// found waiting, then each complete line is handed over. Standard input stays as it is (blocking
// or not), since it may be shared with the shell that started the program.
class InputLines {
 public:
  static constexpr size_t kLongest = 65536;
  enum class Read { kOpen, kEnded };
  // `take` gets each complete line and returns whether to go on taking them (a quit command
  // leaves the rest unread); `tooLong` is told of a line longer than kLongest, which is dropped.
  // kEnded at the end of input, after its last unfinished line was taken: stop polling it.
  Read readWaiting(int fd, const std::function<bool(const std::string& line)>& take,
                   const std::function<void(const std::string& why)>& tooLong);

 private:
  std::string buffer_;
};

// "--replay A B C" names three files: each after `option` becomes "<option> X", as
// readOptions() reads it, and an `option` without one "<option>=" (an empty value).
std::vector<std::string> optionPerFile(const std::vector<std::string>& args,
                                       std::string_view option);

// main()'s answer to a command line readOptions() refused: for help the usage on standard
// output and 0, otherwise "program: error" and the usage on standard error and 2.
int refusedCommandLine(std::string_view program, const std::string& error, const char* usage);

}  // namespace txfile::sim
