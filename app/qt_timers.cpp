#include "app/qt_timers.h"

#include <QThread>
#include <QTimerEvent>

namespace txfile {

QtTimers::QtTimers(std::function<void(int)> expired, QObject* parent)
    : QObject(parent), expired_(std::move(expired)) {}

void QtTimers::start(int id, int periodMs) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, id, periodMs] { start(id, periodMs); }, Qt::QueuedConnection);
    return;
  }
  if (stopped_) return;
  stop(id);
  // Precise: the program's waits (the host's 20 s, a test round's 3 s, a download's deadlines)
  // hold to the millisecond, and a coarse timer may fire early.
  int qtId = startTimer(periodMs, Qt::PreciseTimer);
  if (qtId != 0) running_[id] = qtId;
}

void QtTimers::stop(int id) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, id] { stop(id); }, Qt::QueuedConnection);
    return;
  }
  auto it = running_.find(id);
  if (it == running_.end()) return;
  killTimer(it->second);
  running_.erase(it);
}

void QtTimers::stopAll() {
  stopped_ = true;
  for (auto& [id, qtId] : running_) killTimer(qtId);
  running_.clear();
}

void QtTimers::timerEvent(QTimerEvent* event) {
  for (auto& [id, qtId] : running_) {
    if (qtId == event->timerId()) {
      int number = id;  // the handler may start or stop timers
      expired_(number);
      return;
    }
  }
}

}  // namespace txfile
