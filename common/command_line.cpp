#include "common/command_line.h"

#include <string>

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

}  // namespace txfile
