#pragma once
// Window messages between programs. A window that takes part in the exchange is an
// AF_UNIX datagram socket bound in the abstract namespace to "txfile/window/<handle>": the
// address is a zero byte and the name, and its length covers exactly those bytes (an abstract
// name is all the bytes its length covers, so a longer address is another name).
// A message is one 24-byte datagram in the machine's byte order:
//   uint32 message; uint32 zero; uint64 wParam; int64 lParam.
// Only datagrams of that size from a sender with our own user id are messages; a receiver
// that must account for the others reads every datagram (receiveDatagram).

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace txfile {

struct WindowMessage {
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

// The size of one window message on the wire.
inline constexpr size_t kWindowMessageBytes = 24;

// "txfile/window/<handle>"
std::string windowSocketName(uint64_t handle);

// Posts one message to the window `handle` (MSG_DONTWAIT). Returns false, with errno set,
// when it could not be sent (ECONNREFUSED: nobody bound; EAGAIN: the window's queue is
// full).
bool postWindowMessage(uint64_t handle, const WindowMessage& msg);

// Whether a window of `handle` is bound, asked with connect() and never with a post, so that
// nothing arrives there: 0 when one is, else the errno of connect() (ECONNREFUSED: nobody has
// bound the name).
int probeWindow(uint64_t handle);

// The zero bytes after the name of a socket bound to `windowName` ("txfile/window/<handle>")
// followed by zero bytes, as /proc/net/unix lists it: a window bound with an address length
// longer than its name (sizeof(struct sockaddr_un), most often), which no post to the window
// reaches. nullopt when no such socket is bound.
std::optional<size_t> paddedWindowBound(std::string_view windowName);

// One datagram as it came: its length, its first bytes and its sender.
struct WindowDatagram {
  static constexpr size_t kHeadBytes = 32;

  size_t length = 0;  // as sent, also when longer than the head kept
  std::array<uint8_t, kHeadBytes> head{};
  uid_t senderUid = 0;
  pid_t senderPid = 0;
  bool sameUser = false;  // the sender's user id is ours

  std::span<const uint8_t> bytes() const { return {head.data(), std::min(length, kHeadBytes)}; }
  // The message it carries: 24 bytes from our own user; nullopt for any other datagram.
  std::optional<WindowMessage> message() const;
};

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

  // Reads the next datagram that is waiting, whatever it is; nullopt when nothing is waiting.
  std::optional<WindowDatagram> receiveDatagram();

  // Reads the next message that is waiting. Datagrams of another size or from another
  // user are dropped and reading goes on; nullopt when nothing (more) is waiting or
  // kReadsPerCall datagrams were dropped: the socket then stays readable for the caller's
  // next turn.
  std::optional<WindowMessage> receive();

 private:
  int fd_ = -1;
  uint64_t handle_ = 0;
};

}  // namespace txfile
