#include "common/command_line.h"

#include <string>
#include <string_view>

#include "common/decimal.h"

namespace txfile {

uint64_t parseHostHandle(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text.push_back(' ');
    if (argv[i]) text += argv[i];
  }
  const DecimalNumber handle = readDecimal(text);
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
  line.hostHandle = parseHostHandle(argc, argv);
  line.request =
      line.hostHandle == 0 ? CommandLine::Request::kNoHandle : CommandLine::Request::kRun;
  return line;
}

}  // namespace txfile
