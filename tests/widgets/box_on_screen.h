#pragma once
// Message boxes and questions shown as windows run their own event loops, inside the call that
// shows them: a test acts on them from a timer, which runs inside those loops too.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace txfile::testing {

// The message box on screen, or nullptr.
inline QMessageBox* boxOnScreen() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

// While it lives, calls `look` with the box on screen (nullptr when there is none) every few
// milliseconds of any event loop.
class BoxWatch {
 public:
  explicit BoxWatch(std::function<void(QMessageBox*)> look) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [look = std::move(look)] { look(boxOnScreen()); });
    timer_.start();
  }

 private:
  QTimer timer_;
};

// The button of `box` whose text is `text`, or nullptr.
inline QAbstractButton* boxButton(const QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons())
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace txfile::testing
