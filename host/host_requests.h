#pragma once
// How the handset protocol hands requests to the host: implemented by the host link.

#include <cstdint>
#include <span>

namespace txfile {

class HostRequests {
 public:
  virtual ~HostRequests() = default;
  // The host busy flag: a business request is with the host and its reply is awaited.
  virtual bool hostBusy() const = 0;
  // Writes `file` as the request file of exchange number slot + 1 and posts that number,
  // then sets the host busy flag and starts the 20-second wait (timer 4). False, with a box,
  // when the request could not be handed over (its file not written, or the host's window
  // gone): then nothing waits for the host, and the request is not with it.
  virtual bool handToHost(int slot, std::span<const uint8_t> file) = 0;
  // The power-on notice "KJ    %03d" for exchange number slot + 1, posted to the host. A
  // notice that would replace the request file with the host waits for its answer.
  virtual void writePowerOnNotice(int slot, uint8_t handset) = 0;
  // After a wait for the host ended and the next request was handed over (or none was
  // complete): writes the notices that waited, but one of that request's station.
  virtual void writeWaitingNotices() = 0;
};

}  // namespace txfile
