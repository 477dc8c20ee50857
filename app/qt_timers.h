#pragma once
// The core's numbered timers on Qt timers of the user-interface thread. Each number has at
// most one Qt timer; starting a running number restarts it with the new period.

#include <QObject>
#include <functional>
#include <map>

#include "common/timers.h"

namespace txfile {

class QtTimers final : public QObject, public TimerService {
  Q_OBJECT

 public:
  // `expired` runs on the user-interface thread with the timer's number.
  explicit QtTimers(std::function<void(int id)> expired, QObject* parent = nullptr);

  // Callable from any thread; other threads' calls are carried to the user-interface thread.
  void start(int id, int periodMs) override;
  void stop(int id) override;
  // Stops every timer; later starts are ignored.
  void stopAll();

  bool isRunning(int id) const { return running_.count(id) != 0; }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  std::function<void(int)> expired_;
  std::map<int, int> running_;  // timer number -> Qt timer id
  bool stopped_ = false;
};

}  // namespace txfile
