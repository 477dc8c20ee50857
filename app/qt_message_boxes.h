#pragma once
// The core's message boxes as modal Qt boxes on the user-interface thread. Every box is also
// written to standard error (boxLine); with TXFILE_MESSAGE_BOXES=stderr it is only written.
// A box waits in a queue and is shown on the user-interface thread once the current event has
// been handled, one at a time, in order, so a box never re-enters the core half-way through an
// event. show() returns at once on every thread: nobody waits for a box to be closed, so a box
// left open for hours holds up nothing but the boxes behind it. A box whose title and text
// equal those of a box already waiting or on screen is not queued again (its standard-error
// line is written all the same): a failure that repeats while its box is up shows one box,
// not a stack of them.

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "common/message_boxes.h"

class QMessageBox;

namespace txfile {

class QtMessageBoxes final : public QObject, public MessageBoxes {
  Q_OBJECT

 public:
  // `showWindows` false: boxes go to standard error only.
  explicit QtMessageBoxes(bool showWindows, QObject* parent = nullptr);
  ~QtMessageBoxes() override;

  // Reads TXFILE_MESSAGE_BOXES.
  static bool windowsWanted();

  using MessageBoxes::show;
  void show(const BoxRequest& box) override;

  // The answers a question offers: Yes and No (Yes the default), or 确定 and 取消 (取消 the
  // default, and Esc's).
  enum class Answers { kYesNo, kOkCancel };
  // A question of the shell, asked at once on the user-interface thread (never from the core:
  // the shell asks before it calls the core); true for Yes or 确定. Written to standard error
  // like a box; without windows the answer is Yes or 确定. close() answers No or 取消.
  bool ask(const BoxRequest& question, Answers answers = Answers::kYesNo);

  // Runs `action` on the user-interface thread once every box asked for so far has been
  // closed (at once, after the current event, when none is waiting).
  void runWhenIdle(std::function<void()> action);

  // No box is shown any more; those waiting are dropped, and a question on screen is answered
  // No or 取消.
  void close();

 private:
  bool waitingOrShowingLocked(const BoxRequest& box) const;
  void scheduleLocked();
  void showPending();
  void showNow(const BoxRequest& box);

  const bool showWindows_;
  StderrMessageBoxes stderr_;
  std::mutex m_;
  std::deque<BoxRequest> queue_;
  std::optional<BoxRequest> showingBox_;
  QPointer<QMessageBox> question_;  // user-interface thread
  std::vector<std::function<void()>> whenIdle_;
  bool scheduled_ = false;
  bool showing_ = false;
  bool closed_ = false;
};

}  // namespace txfile
