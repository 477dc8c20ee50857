/*
 * Turns the command line into a CommandLine request, and fills watch options from the environment.
 * readCommandLine first checks for --help or --version, then consumes leading options, given as
 * --name=value or as --name value. The rest is read as the host handle.
 * watchOptionsFromEnvironment reuses takeOption for each variable whose option is still unset, so
 * both paths share the same checks and error texts.
 */
#include "common/command_line.h"

#include <cstdlib>
#include <string_view>

#include "common/decimal.h"

namespace txfile {
namespace {

// Megabytes of a capture file, and capture files kept: whole numbers, at least 1.
constexpr uint64_t kMaxCaptureMegabytes = 1'000'000;
// This bound fits in uint32_t, so the cast when storing captureFiles cannot truncate.
constexpr uint64_t kMaxCaptureFiles = 100'000;
// Decimal megabytes: the largest size, 1 000 000 MB, is 10^12 bytes, well inside uint64_t.
constexpr uint64_t kMegabyte = 1'000'000;

// A whole positive number up to `max`, all of `text`; 0 when it is not one.
uint64_t positiveNumber(std::string_view text, uint64_t max) {
  // Twelve digits keep value * 10 + digit far from overflow; a longer text gives 0 even when it is
  // only leading zeros.
  if (text.empty() || text.size() > 12) return 0;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  // 0 is also the failure mark, so "0" and "1000001" (for megabytes) are both refused.
  return value <= max ? value : 0;
}

// Takes the option `name` with `value`; false, with `error`, when the value is not usable.
bool takeOption(std::string_view name, std::string_view value, WatchOptions& watch,
                std::string& error) {
  // An empty value comes from "--metrics=" or from an option that is the last argument.
  if (value.empty()) {
    error = std::string(name) + " needs a value";
    return false;
  }
  if (name == "--metrics") {
    watch.metricsPath = value;
  } else if (name == "--capture") {
    watch.capturePath = value;
  } else if (name == "--capture-size") {
    const uint64_t mb = positiveNumber(value, kMaxCaptureMegabytes);
    if (mb == 0) {
      error = "--capture-size takes a whole number of megabytes from 1 to 1000000, not " +
              std::string(value);
      return false;
    }
    watch.captureSizeBytes = mb * kMegabyte;
  } else {
    const uint64_t n = positiveNumber(value, kMaxCaptureFiles);
    if (n == 0) {
      error = "--capture-files takes a whole number from 1 to 100000, not " + std::string(value);
      return false;
    }
    watch.captureFiles = static_cast<uint32_t>(n);
  }
  return true;
}

bool isWatchOption(std::string_view name) {
  return name == "--metrics" || name == "--capture" || name == "--capture-size" ||
         name == "--capture-files";
}

}  // namespace

uint64_t parseHostHandle(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    // With "12" "34", the text is "12 34", which reads as 12.
    if (i > 1) text.push_back(' ');
    if (argv[i]) text += argv[i];
  }
  const DecimalNumber handle = readDecimal(text);
  // 0 is what makes readCommandLine report kNoHandle.
  return handle.negative || handle.overflow ? 0 : handle.magnitude;
}

CommandLine readCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argc > 1 && argv[1]) {
    const std::string_view first = argv[1];
    if (first == "--help") {
      line.request = CommandLine::Request::kHelp;
      return line;
    }
    if (first == "--version") {
      line.request = CommandLine::Request::kVersion;
      return line;
    }
  }
  // The watching options, then the handle as it always was read.
  int i = 1;
  // The loop stops at the first argument not starting with "--", so "-5" is read as a handle and,
  // being negative, gives 0.
  while (i < argc && argv[i] && std::string_view(argv[i]).substr(0, 2) == "--") {
    std::string_view arg = argv[i];
    std::string_view name = arg, value;
    bool inlineValue = false;
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq), value = arg.substr(eq + 1), inlineValue = true;
    }
    if (!isWatchOption(name)) {
      line.request = CommandLine::Request::kBadOption;
      line.error = "unknown option " + std::string(name);
      return line;
    }
    // The next argument becomes the value whatever it looks like; the extra ++i skips it.
    if (!inlineValue && i + 1 < argc && argv[i + 1]) value = argv[++i];
    if (!takeOption(name, value, line.watch, line.error)) {
      line.request = CommandLine::Request::kBadOption;
      return line;
    }
    ++i;
  }
  // The shift puts the last option (or the program name) in the ignored slot 0. For "txfile
  // --capture c 42", i is 3, so parsing sees ["c", "42"] and reads 42.
  line.hostHandle = parseHostHandle(argc - (i - 1), argv + (i - 1));
  line.request =
      line.hostHandle == 0 ? CommandLine::Request::kNoHandle : CommandLine::Request::kRun;
  return line;
}

bool watchOptionsFromEnvironment(WatchOptions& watch, std::string& error) {
  struct Variable {
    const char* name;
    const char* option;
    bool given;
  } variables[] = {
      {"TXFILE_METRICS", "--metrics", !watch.metricsPath.empty()},
      {"TXFILE_CAPTURE", "--capture", !watch.capturePath.empty()},
      {"TXFILE_CAPTURE_SIZE", "--capture-size", watch.captureSizeBytes != 0},
      {"TXFILE_CAPTURE_FILES", "--capture-files", watch.captureFiles != 0},
  };
  bool ok = true;
  error.clear();
  for (const Variable& v : variables) {
    const char* value = std::getenv(v.name);
    // A field the command line gave always wins; an unset or empty variable changes nothing.
    if (v.given || value == nullptr || *value == '\0') continue;
    if (std::string why; !takeOption(v.option, value, watch, why)) {
      // Several failures are joined by "; ", each prefixed with its variable's name; a failing
      // variable leaves its field as it was.
      error += (ok ? "" : "; ") + std::string(v.name) + ": " + why;
      ok = false;
    }
  }
  return ok;
}

}  // namespace txfile
