/*
 * Helpers around the simulator programs' main(): a steady clock reading, a wall-clock stamp added
 * to JSON events, directory prefixes, a line reader for polled input and an option reader.
 * InputLines keeps the unfinished tail of its input in buffer_ between calls, so a line split
 * across reads is joined; optionPerFile rewrites arguments so that readOptions can read a repeated
 * file option.
 */
#include "sim/app_support.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "common/local_time.h"

namespace txfile::sim {

double monotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string withLocalTime(std::string json, std::chrono::system_clock::time_point origin) {
  constexpr std::string_view kTime = "{\"time\":";
  if (!json.starts_with(kTime) || !json.ends_with('}')) return json;
  // strtod reads the number after "time": and stops at the next comma or brace; {"time":1.5}
  // becomes origin plus 1.5 s and gains ,"local_time":"..." just before its closing brace.
  const std::chrono::duration<double> seconds(std::strtod(json.c_str() + kTime.size(), nullptr));
  const auto at = origin + std::chrono::duration_cast<std::chrono::system_clock::duration>(seconds);
  json.insert(json.size() - 1, ",\"local_time\":\"" + localTimeText(at) + "\"");
  return json;
}

std::string withSlash(std::string dir) {
  if (dir.empty()) dir = ".";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string homeFromEnvironment() {
  const char* home = std::getenv("TXFILE_HOME");
  return withSlash(home && *home ? home : ".");
}

InputLines::Read InputLines::readWaiting(
    int fd, const std::function<bool(const std::string& line)>& take,
    const std::function<void(const std::string& why)>& tooLong) {
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf);
  // Nothing was read this time; the buffer is kept and the input stays open.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Read::kOpen;
  // End of input or another read error: a last line without a newline is still handed over.
  if (n <= 0) {
    if (!buffer_.empty()) take(buffer_);
    buffer_.clear();
    return Read::kEnded;
  }
  buffer_.append(buf, static_cast<size_t>(n));
  size_t end;
  while ((end = buffer_.find('\n')) != std::string::npos) {
    const std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    // When take refuses, the lines after it stay in buffer_ and the length check below is skipped.
    if (!take(line)) return Read::kOpen;
  }
  // Only the unfinished tail is left here, so just a line longer than kLongest without its newline
  // is dropped.
  if (buffer_.size() > kLongest) {
    tooLong("an input line longer than 64 KiB; dropped");
    buffer_.clear();
  }
  return Read::kOpen;
}

bool readOptions(const std::vector<std::string>& args,
                 std::initializer_list<std::string_view> flags,
                 std::initializer_list<std::string_view> withValue, const OptionTaker& take,
                 std::string* error) {
  auto among = [](std::initializer_list<std::string_view> names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  error->clear();
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool inlineValue = false;
    // Only an argument starting with "--" is split at its first '=': "--port=5" gives name
    // "--port" and value "5".
    if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    if (name == "--help" || name == "-h") return false;
    if (among(flags, name)) {
      if (!take(name, {})) return false;
      continue;
    }
    if (!among(withValue, name)) {
      *error = "unknown option " + args[i];
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        *error = name + " needs a value";
        return false;
      }
      // The next argument is the value even when it begins with "--".
      value = args[++i];
    }
    if (!take(name, value)) return false;
  }
  return true;
}

std::vector<std::string> optionPerFile(const std::vector<std::string>& args,
                                       std::string_view option) {
  const std::string empty = std::string(option) + "=";
  std::vector<std::string> out;
  bool files = false;
  bool none = false;  // the last `option` has no file yet
  for (const std::string& a : args) {
    const bool isOption = a.rfind("--", 0) == 0;
    // A bare option followed by another option gets an empty value: {"--replay", "--x"} becomes
    // {"--replay=", "--x"}.
    if (isOption && none) out.push_back(empty);
    if (isOption) {
      files = none = a == option;
      if (files) continue;
    } else if (files) {
      // Each file after the option gets its own copy: {"--replay", "a", "b"} becomes {"--replay",
      // "a", "--replay", "b"}.
      out.push_back(std::string(option));
      none = false;
    }
    out.push_back(a);
  }
  if (none) out.push_back(empty);
  return out;
}

int refusedCommandLine(std::string_view program, const std::string& error, const char* usage) {
  if (error.empty()) {
    std::cout << usage;
    return 0;
  }
  std::cerr << program << ": " << error << '\n' << usage;
  return 2;
}

}  // namespace txfile::sim
