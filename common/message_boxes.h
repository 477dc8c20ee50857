#pragma once
// Message boxes the core asks for. No thread ever waits for a box: the shell shows every box
// on the user-interface thread once the current event has been handled (modal, one at a time,
// in order), and show() returns at once on whatever thread it was called.

#include <string>
#include <string_view>

namespace txfile {

enum class BoxIcon { kNone, kInformation, kWarning, kError, kQuestion };

// Title of the program's own boxes; the serial port's error box has its own.
inline constexpr std::string_view kBoxTitle = "txfile";

struct BoxRequest {
  std::string title{kBoxTitle};
  std::string text;  // UTF-8
  BoxIcon icon = BoxIcon::kNone;
};

// A box with the program's own title and no icon, the form of most of the core's boxes.
inline BoxRequest plainBox(std::string_view text) {
  return BoxRequest{std::string(kBoxTitle), std::string(text), BoxIcon::kNone};
}

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // May be called from any thread.
  virtual void show(const BoxRequest& box) = 0;
  void show(std::string_view text) { show(plainBox(text)); }
};

// "txfile: <title>: <text>" with line breaks written as \n: the form every box takes on
// standard error. A box with the program's own title (kBoxTitle) is "txfile: <text>".
std::string boxLine(const BoxRequest& box);

// Writes every box to standard error as one line (through the event log's writer, with the
// journal's priority when standard error is the journal) and returns at once.
class StderrMessageBoxes final : public MessageBoxes {
 public:
  using MessageBoxes::show;
  void show(const BoxRequest& box) override;
};

}  // namespace txfile
