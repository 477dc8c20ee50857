#pragma once
// Window messages between programs. A window that takes part in the exchange is an
// AF_UNIX datagram socket bound in the abstract namespace to "txfile/window/<handle>".
// A message is one 24-byte datagram in the machine's byte order:
//   uint32 message; uint32 zero; uint64 wParam; int64 lParam.
// Only datagrams of that size from a sender with our own user id are taken.

#include <cstdint>
#include <optional>
#include <string>

namespace txfile {

struct WindowMessage {
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

// "txfile/window/<handle>"
std::string windowSocketName(uint64_t handle);

// Posts one message to the window `handle` (MSG_DONTWAIT). Returns false, with errno set,
// when it could not be sent (ECONNREFUSED: nobody bound; EAGAIN: the window's queue is
// full).
bool postWindowMessage(uint64_t handle, const WindowMessage& msg);

// The receiving side of a window.
class WindowSocket {
 public:
  WindowSocket() = default;
  ~WindowSocket();
  WindowSocket(const WindowSocket&) = delete;
  WindowSocket& operator=(const WindowSocket&) = delete;

  // Binds "txfile/window/<handle>" (non-blocking, close-on-exec, SO_PASSCRED). Returns
  // false with errno set when the name is taken or the socket cannot be made.
  bool bind(uint64_t handle);
  int fd() const { return fd_; }
  uint64_t handle() const { return handle_; }

  // Datagrams read by one receive() at most, the dropped ones included: a flood of them
  // cannot hold the caller's thread.
  static constexpr int kReadsPerCall = 64;

  // Reads the next datagram that is waiting. Datagrams of another size or from another
  // user are dropped and reading goes on; nullopt when nothing (more) is waiting or
  // kReadsPerCall datagrams were dropped: the socket then stays readable for the caller's
  // next turn.
  std::optional<WindowMessage> receive();

 private:
  int fd_ = -1;
  uint64_t handle_ = 0;
};

}  // namespace txfile
