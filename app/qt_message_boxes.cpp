/*
 * Shows the core's message boxes as Qt dialogs on this object's thread and writes every request to
 * standard error as well. show() may be called from any thread: it queues the box under a mutex
 * and schedules showPending() as a queued call, which shows the queue one box at a time, unlocking
 * around each dialog's own loop, then runs the actions saved by runWhenIdle(). ask() is modal on
 * the calling thread, and close() drops the queue and rejects a question on screen.
 */
#include "app/qt_message_boxes.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace txfile {
namespace {

QMessageBox::Icon qtIcon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kNone:
      return QMessageBox::NoIcon;
    case BoxIcon::kInformation:
      return QMessageBox::Information;
    case BoxIcon::kWarning:
      return QMessageBox::Warning;
    case BoxIcon::kError:
      return QMessageBox::Critical;
    case BoxIcon::kQuestion:
      return QMessageBox::Question;
  }
  // Reached only for a value outside the enum.
  return QMessageBox::NoIcon;
}

}  // namespace

QtMessageBoxes::QtMessageBoxes(bool showWindows, QObject* parent)
    : QObject(parent), showWindows_(showWindows) {}

QtMessageBoxes::~QtMessageBoxes() {
  close();
}

bool QtMessageBoxes::windowsWanted() {
  const char* mode = std::getenv("TXFILE_MESSAGE_BOXES");
  // Only the exact value "stderr" turns windows off; unset or anything else keeps them.
  return !(mode && std::strcmp(mode, "stderr") == 0);
}

bool QtMessageBoxes::waitingOrShowingLocked(const BoxRequest& box) const {
  const auto same = [&box](const BoxRequest& other) {
    return other.title == box.title && other.text == box.text;
  };
  if (showingBox_ && same(*showingBox_)) return true;
  return std::any_of(queue_.begin(), queue_.end(), same);
}

void QtMessageBoxes::show(const BoxRequest& box) {
  // Written first, so a duplicate or a box dropped after close() still leaves its line.
  stderr_.show(box);
  if (!showWindows_) return;
  std::lock_guard lock(m_);
  // Nothing is queued after close() or without a running application object.
  if (closed_ || QCoreApplication::closingDown() || !QCoreApplication::instance()) return;
  if (waitingOrShowingLocked(box)) return;
  queue_.push_back(box);
  // Queued to this object's thread from any thread; the caller goes on at once.
  scheduleLocked();
}

bool QtMessageBoxes::ask(const BoxRequest& question, Answers answers) {
  stderr_.show(question);
  if (!showWindows_) return true;
  {
    std::lock_guard lock(m_);
    if (closed_) return false;
  }
  QMessageBox dialog(
      qtIcon(question.icon), QString::fromStdString(question.title),
      QString::fromStdString(question.text),
      answers == Answers::kYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::NoButton);
  QAbstractButton* yes = dialog.button(QMessageBox::Yes);
  if (answers == Answers::kOkCancel) {
    // Named here, not by Qt's translation, which may be missing.
    yes = dialog.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    QPushButton* cancel = dialog.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    dialog.setDefaultButton(cancel);
    dialog.setEscapeButton(cancel);
  }
  // A guarded pointer lets close() reject this dialog while exec() runs and clears itself when the
  // dialog goes.
  question_ = &dialog;
  dialog.exec();
  question_.clear();
  // Esc, 取消, No or a reject from close() all leave clickedButton() other than yes, so the answer
  // is false.
  return dialog.clickedButton() == yes;
}

void QtMessageBoxes::runWhenIdle(std::function<void()> action) {
  std::lock_guard lock(m_);
  whenIdle_.push_back(std::move(action));
  // While boxes are showing, the running showPending() takes the action after its last box;
  // otherwise one call is scheduled.
  if (!showing_) scheduleLocked();
}

void QtMessageBoxes::close() {
  {
    std::lock_guard lock(m_);
    closed_ = true;
    queue_.clear();
  }
  if (question_) question_->reject();
}

void QtMessageBoxes::scheduleLocked() {
  // scheduled_ keeps at most one queued showPending(); showing_ means the running loop takes new
  // boxes itself.
  if (scheduled_ || showing_) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(this, &QtMessageBoxes::showPending, Qt::QueuedConnection);
}

void QtMessageBoxes::showPending() {
  std::unique_lock lock(m_);
  scheduled_ = false;
  if (showing_) return;  // the box on screen runs its own loop; its caller goes on afterwards
  showing_ = true;
  while (!queue_.empty() && !closed_) {
    BoxRequest next = std::move(queue_.front());
    queue_.pop_front();
    showingBox_ = next;
    // Unlocked during the dialog's loop, so show() from that loop or from other threads does not
    // block on m_.
    lock.unlock();
    showNow(next);
    lock.lock();
    showingBox_.reset();
  }
  showing_ = false;
  std::vector<std::function<void()>> actions;
  actions.swap(whenIdle_);
  lock.unlock();
  // Run without the lock, so an action may call show() or runWhenIdle() again.
  for (auto& action : actions) action();
}

void QtMessageBoxes::showNow(const BoxRequest& box) {
  QMessageBox dialog(qtIcon(box.icon), QString::fromStdString(box.title),
                     QString::fromStdString(box.text), QMessageBox::Ok);
  dialog.exec();
}

}  // namespace txfile
