#include "app/host_window.h"

#include <QSocketNotifier>

namespace txfile {

HostWindow::HostWindow(uint64_t hostHandle, std::shared_ptr<WindowSocket> bound,
                       std::function<void(const WindowDatagram&)> received, QObject* parent)
    : QObject(parent),
      poster_(hostHandle),
      received_(std::move(received)),
      socket_(std::move(bound)) {
  if (!socket_) return;
  auto* notifier =
      new QSocketNotifier(static_cast<qintptr>(socket_->fd()), QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, &HostWindow::readMessages);
}

HostWindow::~HostWindow() = default;

void HostWindow::readMessages() {
  // A bounded number per turn: the notifier fires again while more wait, and timers and
  // frames get their turns in between, however many datagrams come.
  for (int i = 0; i < WindowSocket::kReadsPerCall; ++i) {
    const std::optional<WindowDatagram> datagram = socket_->receiveDatagram();
    if (!datagram) return;
    received_(*datagram);
  }
}

}  // namespace txfile
