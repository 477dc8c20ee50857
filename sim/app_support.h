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

// main()'s answer to a command line readOptions() refused: for help the usage on standard
// output and 0, otherwise "program: error" and the usage on standard error and 2.
int refusedCommandLine(std::string_view program, const std::string& error, const char* usage);

}  // namespace txfile::sim
