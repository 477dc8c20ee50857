#pragma once
// Datagrams on a window socket that are not a well-formed 0x500 for an exchange: of another
// size, of another message number, with an lParam no exchange uses, or from another user. The
// gateway takes none of them, but says so: a host whose posts never arrive as it means them
// is found by these lines, not by the silence. txfile-host-check names them in the same words.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "host/window_socket.h"

namespace txfile {

enum class StrayKind { kWrongSize, kOtherMessage, kUnusedLParam, kOtherUser };
inline constexpr size_t kStrayKinds = 4;

// Whether an exchange uses `lParam`: the exchange numbers 1-8, the login answer 10 and the
// table refresh 11.
bool lParamInUse(int64_t lParam);

// What is wrong with `datagram`; nullopt for a 0x500 of our own user whose lParam is in use.
std::optional<StrayKind> strayKind(const WindowDatagram& datagram);

// The datagram in words, its length and first bytes in hex:
//   "a datagram of 16 bytes, not 24: 00 05 00 00 00 00 00 00 0A 00 00 00 00 00 00 00"
//   "a datagram of message 0x501, not 0x500: 01 05 00 00 ..."
//   "0x500 with lParam 9, which no exchange uses: 00 05 00 00 ..."
//   "a datagram from user 1001 (process 4242), not this program's user 1000: ..."
std::string strayText(StrayKind kind, const WindowDatagram& datagram);

// What the gateway's window has dropped (user-interface thread).
class StrayDatagrams {
 public:
  // Counts `datagram` under `kind` and traces it ("host: datagram not taken: <strayText>");
  // the first of each kind also goes to the event log as a warning.
  void note(StrayKind kind, const WindowDatagram& datagram);

  uint64_t count(StrayKind kind) const { return counts_[static_cast<size_t>(kind)]; }
  uint64_t total() const;

  // "host window: datagrams not taken 3: of another size 2, of another message 1, with an
  // unused lParam 0, from another user 0"
  std::string counterLine() const;

 private:
  std::array<uint64_t, kStrayKinds> counts_{};
};

}  // namespace txfile
