#include "common/message_boxes.h"

#include <cstdio>
#include <mutex>

namespace txfile {

std::string boxLine(const BoxRequest& box) {
  std::string line = "txfile: ";
  // The program's own title is the prefix already.
  if (box.title != kBoxTitle) {
    line += box.title;
    line += ": ";
  }
  for (char c : box.text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c != '\r') {
      line.push_back(c);
    }
  }
  return line;
}

void StderrMessageBoxes::show(const BoxRequest& box) {
  static std::mutex m;
  std::string line = boxLine(box);
  line.push_back('\n');
  std::lock_guard lock(m);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace txfile
