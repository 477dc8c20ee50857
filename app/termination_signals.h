#pragma once
// SIGTERM, SIGINT and SIGHUP end the gateway the way Esc does: the main window closes and the
// ports and senders stop in order. A host or a service manager that stops the program, or a
// terminal that closes under it, gets the same shutdown as an operator.

#include <QObject>
#include <QSocketNotifier>
#include <functional>

namespace txfile {

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  // Calls `onSignal` on the user-interface thread when a signal arrives.
  explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  ~TerminationSignals() override;

 private:
  std::function<void()> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace txfile
