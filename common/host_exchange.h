#pragma once
// The meeting point of the handset protocol (protocol/) and the host link (host/).
// The request queue hands requests to the host through HostRequests; the host link
// hands the host's replies back through HostReplies.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace txfile {

// Implemented by the host link.
class HostRequests {
 public:
  virtual ~HostRequests() = default;
  // The host busy flag: a business request is with the host and its reply is awaited.
  virtual bool hostBusy() const = 0;
  // Writes `file` as the request file of exchange number slot + 1 and posts that number,
  // then sets the host busy flag and starts the 20-second wait (timer 4): the flag and
  // the wait are set even when the file could not be created (its box is shown).
  virtual void handToHost(int slot, std::span<const uint8_t> file) = 0;
  // The power-on notice "KJ    %03d" for exchange number slot + 1, posted to the host.
  virtual void writePowerOnNotice(int slot, uint8_t handset) = 0;
};

// Implemented by the handset protocol.
class HostReplies {
 public:
  virtual ~HostReplies() = default;
  // The host answered the request that is with it: send the reply in `replyPath` through
  // station slot `slot`.
  virtual void sendHostReply(int slot, const std::string& replyPath) = 0;
  // Hand the next complete request to the host if it is free.
  virtual void queueStep() = 0;
};

}  // namespace txfile
