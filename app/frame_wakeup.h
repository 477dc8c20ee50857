#pragma once
// Wakes the user-interface thread when received frames wait in the frame queue: the ports'
// monitors write an eventfd that the event loop watches, so waking allocates nothing and takes
// none of Qt's locks on the monitors' side.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace txfile {

class FrameWakeup final : public QObject {
  Q_OBJECT

 public:
  // `woken` runs on the user-interface thread after one or more wake() calls.
  explicit FrameWakeup(std::function<void()> woken, QObject* parent = nullptr);
  ~FrameWakeup() override;

  // Any thread.
  void wake();

 private:
  void readWakes();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> woken_;
};

}  // namespace txfile
