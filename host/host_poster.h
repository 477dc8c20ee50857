#pragma once
// Posting message 0x500 to the host's window (wParam 0). The result is never looked at.

#include <cstdint>

namespace txfile {

inline constexpr uint32_t kHostMessage = 0x500;

// lParam values of 0x500 besides the exchange numbers 1-8.
inline constexpr int64_t kLoginExchange = 10;
inline constexpr int64_t kTableRefresh = 11;

class HostPoster {
 public:
  virtual ~HostPoster() = default;
  virtual void post(int64_t lParam) = 0;
};

}  // namespace txfile
