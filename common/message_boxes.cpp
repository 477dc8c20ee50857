#include "common/message_boxes.h"

#include "common/event_log.h"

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
  // In the journal a box is a warning, an error box an error, an information or a question an
  // information.
  EventLevel level = EventLevel::kWarning;
  if (box.icon == BoxIcon::kError) level = EventLevel::kError;
  if (box.icon == BoxIcon::kInformation || box.icon == BoxIcon::kQuestion)
    level = EventLevel::kInfo;
  writeStderrLine(level, boxLine(box));
}

}  // namespace txfile
