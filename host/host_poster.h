#pragma once
// Posting message 0x500 to the host's window (wParam 0).

#include <cstdint>
#include <string>

namespace txfile {

inline constexpr uint32_t kHostMessage = 0x500;

// lParam values of 0x500 besides the exchange numbers 1-8.
inline constexpr int64_t kLoginExchange = 10;
inline constexpr int64_t kTableRefresh = 11;

class HostPoster {
 public:
  virtual ~HostPoster() = default;
  // 0 when the message went out, else the system's reason (errno): ECONNREFUSED when no
  // window of the host's handle is there any more. Only a request's hand-over looks at it.
  virtual int post(int64_t lParam) = 0;
  // The host's window as a box names it.
  virtual std::string windowName() const = 0;
};

}  // namespace txfile
