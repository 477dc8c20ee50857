#pragma once
// One simulated base station as the gateway sees it: a pseudo-terminal whose slave is linked
// as TXT/COM<port>, and the radio between the station and its handsets.
//
// Unpaced, what the station sends goes to the pty at once. With a line rate, the radio is one
// half-duplex channel at a tenth of the rate in bytes per second: what either side sends is
// queued on it, every byte due a byte time after the one before it, and the handsets hear the
// gateway's bytes, like the gateway gets the station's, only when they are due. Due times
// follow from the channel's own schedule, never from when the caller looked, so the
// simulator's timer slack does not count against the gateway.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace txfile::sim {

class StationDevice {
 public:
  // A byte on the air of a paced line.
  struct AirByte {
    uint8_t byte = 0;
    bool frameEnd = false;  // the last byte of a frame: worth waking up for
    double due = 0;         // when it has crossed
  };

  // `link` is TXT/COM<port>; `baud` 0 for an unpaced line.
  StationDevice(std::string link, int baud) : link_(std::move(link)), baud_(baud) {}

  // Opens a new pseudo-terminal, raw, its master non-blocking; false with *why set. The
  // queue for the gateway starts empty and not overflowed.
  bool openPty(std::string* why);
  // Points the link at `target` in one step, so whoever opens the name finds the old device
  // or the new one; refuses a link name taken by something that is not a symbolic link.
  bool pointLink(const std::string& target, std::string* why);
  // Removes the link if it still leads where we last pointed it (someone may have put
  // another one in its place), and closes the master.
  void removeLinkAndClose();
  void closeMaster();

  // Queues what the station sends to the gateway at `at`. False when the queue would grow
  // beyond what a gateway that reads could leave waiting; *firstOverflow then tells whether
  // it was not full before (worth saying once).
  bool queueForGateway(std::span<const uint8_t> bytes, double at, bool* firstOverflow);
  // Puts the gateway's bytes, read at `at`, on the air towards the handsets (paced lines).
  void hearFromGateway(std::span<const uint8_t> bytes, double at);
  // Moves what has crossed by `now` towards the gateway to the pty and writes what the pty
  // takes. False when the pty refused for good: the gateway let go of the line.
  bool deliver(double now);
  // Drops every byte on the way, both directions.
  void dropInFlight();
  // When the caller has next something to do on this line's air; a huge value for never.
  double nextWake() const;

  bool paced() const { return baud_ > 0; }
  int master() const { return master_; }
  const std::string& pty() const { return pty_; }
  const std::string& link() const { return link_; }
  const std::string& target() const { return target_; }
  bool linked() const { return linked_; }
  bool hasPendingOutput() const { return !outbox_.empty(); }
  // The gateway's bytes on the air towards the handsets, earliest first.
  std::deque<AirByte>& towardsHandsets() { return toStation_; }

  // The line's state as the loop sees it.
  bool plugged = true;
  bool open = true;
  bool polled = false;
  double recheckAt = 0;

 private:
  // Puts bytes on a paced line's air from `from` on, or as soon as it is free.
  void putOnAir(std::deque<AirByte>& air, std::span<const uint8_t> bytes, double from,
                bool fromGateway);
  static double wakePoint(const std::deque<AirByte>& air);

  std::string link_;
  int baud_ = 0;
  int master_ = -1;
  std::string pty_;     // slave device
  std::string target_;  // what we last pointed the link at
  bool linked_ = false;
  bool full_ = false;              // the queue for the gateway overflowed: reported once
  std::vector<uint8_t> outbox_;    // for the gateway, waiting for the pty to take it
  std::deque<AirByte> toGateway_;  // paced: on the air from the station
  std::deque<AirByte> toStation_;  // paced: on the air from the gateway
  double airFree_ = 0;             // paced: when the channel has carried all it was given
  int scanLeft_ = 0;               // frame ends in what the gateway writes: bytes to go
  bool scanLength_ = false;        // ... a start byte seen, its length byte next
};

}  // namespace txfile::sim
