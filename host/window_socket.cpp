/*
 * Carries window messages over abstract AF_UNIX datagram sockets. makeAddress builds the
 * exact-length address that posting, probing and binding all use, and Wire is the 24-byte layout
 * copied to and from each datagram. A sender opens a socket of its own for each post or probe and
 * closes it afterwards. The receiver binds once with SO_PASSCRED so that every datagram carries
 * its sender's credentials. receiveDatagram reads one datagram with its true length and sender,
 * and receive filters those down to messages, reading at most kReadsPerCall datagrams per call.
 */
#include "host/window_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>

namespace txfile {
namespace {

struct Wire {
  uint32_t message;
  uint32_t zero;
  uint64_t wParam;
  int64_t lParam;
};
// The explicit zero field fills the four bytes that alignment would leave between message and
// wParam, so the layout is exactly 4 + 4 + 8 + 8 bytes.
static_assert(sizeof(Wire) == kWindowMessageBytes);

socklen_t makeAddress(uint64_t handle, sockaddr_un& addr) {
  std::string name = windowSocketName(handle);
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  addr.sun_path[0] = '\0';
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  // The length covers the family, the leading zero byte and the name, and nothing after them. E.g.
  // handle 7 gives "txfile/window/7", 15 bytes, so on Linux the length is 2 + 1 + 15 = 18.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

}  // namespace

std::string windowSocketName(uint64_t handle) {
  return "txfile/window/" + std::to_string(handle);
}

bool postWindowMessage(uint64_t handle, const WindowMessage& msg) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  socklen_t len = makeAddress(handle, addr);
  Wire w{msg.message, 0, msg.wParam, msg.lParam};
  ssize_t n = ::sendto(fd, &w, sizeof w, MSG_DONTWAIT | MSG_NOSIGNAL,
                       reinterpret_cast<sockaddr*>(&addr), len);
  // errno is saved before close() can change it, so the caller sees the reason sendto gave.
  const int e = errno;
  ::close(fd);
  errno = e;
  // Only a send of all 24 bytes counts as posted.
  return n == static_cast<ssize_t>(sizeof w);
}

int probeWindow(uint64_t handle) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  sockaddr_un addr;
  const socklen_t len = makeAddress(handle, addr);
  // connect() on a datagram socket only finds out whether the name is bound; no data is sent.
  const int error = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

std::optional<size_t> paddedWindowBound(std::string_view windowName) {
  // The kernel lists an abstract name with '@' for its leading zero byte and for every zero
  // byte in it: " @txfile/window/7@@@...@" is the name followed by zero bytes.
  const std::string listed = " @" + std::string(windowName);
  std::ifstream unix("/proc/net/unix");
  for (std::string line; std::getline(unix, line);) {
    const size_t at = line.find(listed);
    if (at == std::string::npos) continue;
    const std::string_view rest = std::string_view(line).substr(at + listed.size());
    // Only a match followed by nothing but '@' counts. The exact name ends the line there and
    // leaves rest empty, and a longer name such as txfile/window/70 continues with a digit.
    if (!rest.empty() && rest.find_first_not_of('@') == std::string_view::npos) return rest.size();
  }
  return std::nullopt;
}

std::optional<WindowMessage> WindowDatagram::message() const {
  if (length != kWindowMessageBytes || !sameUser) return std::nullopt;
  Wire w;
  std::memcpy(&w, head.data(), sizeof w);
  return WindowMessage{w.message, w.wParam, w.lParam};
}

WindowSocket::~WindowSocket() {
  if (fd_ >= 0) ::close(fd_);
}

bool WindowSocket::bind(uint64_t handle) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  int on = 1;
  sockaddr_un addr;
  socklen_t len = makeAddress(handle, addr);
  // SO_PASSCRED makes the kernel attach SCM_CREDENTIALS to each datagram received, which
  // receiveDatagram reads to learn the sender's user.
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  // The old socket is closed only after the new one is bound, so a failed bind keeps the current
  // window.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  handle_ = handle;
  return true;
}

std::optional<WindowDatagram> WindowSocket::receiveDatagram() {
  if (fd_ < 0) return std::nullopt;
  for (;;) {
    WindowDatagram d;
    iovec iov{d.head.data(), d.head.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    // MSG_TRUNC: the datagram's own length, also when it is longer than the head kept.
    const ssize_t n = ::recvmsg(fd_, &mh, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
      // An interrupted read is retried. Any other error, EAGAIN among them when the queue is
      // empty, ends the read with nullopt.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    d.length = static_cast<size_t>(n);
    for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        d.senderUid = cred.uid;
        d.senderPid = cred.pid;
        // Without a credentials message sameUser stays false, so such a datagram never yields a
        // message.
        d.sameUser = cred.uid == ::getuid();
      }
    }
    return d;
  }
}

std::optional<WindowMessage> WindowSocket::receive() {
  for (int reads = 0; reads < kReadsPerCall; ++reads) {
    const std::optional<WindowDatagram> d = receiveDatagram();
    if (!d) return std::nullopt;
    // Datagrams that are not messages are passed over here without being counted. After 64 reads
    // without a message the call gives up, and datagrams may still be queued.
    if (std::optional<WindowMessage> m = d->message()) return m;
  }
  return std::nullopt;
}

}  // namespace txfile
