#pragma once
// SIGTERM, SIGINT and SIGHUP end the gateway in order, as an operator's close does: the main
// window closes and the ports and senders stop. A host or a service manager that stops the
// program, or a terminal that closes under it, gets the same shutdown, without the question an
// operator is asked: nobody would be there to answer it.

#include <QObject>
#include <QSocketNotifier>
#include <functional>

namespace txfile {

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  // Holds the three signals back until a TerminationSignals takes them: the program announces
  // itself to the host before Qt is up, and a signal that comes meanwhile must end it in order
  // too, not kill it.
  static void holdBack();

  // Calls `onSignal` with the signal's number on the user-interface thread when a signal
  // arrives, also one that was held back.
  explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
  ~TerminationSignals() override;

 private:
  std::function<void(int signal)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace txfile
