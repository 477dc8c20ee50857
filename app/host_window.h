#pragma once
// The main window's side of the window messages with the host: 0x500 posted to the host's
// window, and our own window socket (bound at start-up, app/host_announcement.h) read by the
// user-interface thread's event loop.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

#include "host/host_poster.h"
#include "host/window_poster.h"
#include "host/window_socket.h"

namespace txfile {

class HostWindow final : public QObject {
  Q_OBJECT

 public:
  // `received` runs on the user-interface thread with every datagram that arrives on `bound`,
  // our window socket, whatever it holds: the core tells a 0x500 from the rest. Without a
  // socket (nullptr: it could not be bound, and that has been said) nothing arrives.
  HostWindow(uint64_t hostHandle, std::shared_ptr<WindowSocket> bound,
             std::function<void(const WindowDatagram&)> received, QObject* parent = nullptr);
  ~HostWindow() override;

  // Posts 0x500 to the host's window.
  HostPoster& poster() { return poster_; }

 private:
  void readMessages();

  WindowPoster poster_;
  std::function<void(const WindowDatagram&)> received_;
  std::shared_ptr<WindowSocket> socket_;
};

}  // namespace txfile
