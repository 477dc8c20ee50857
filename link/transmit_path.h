#pragma once
// The transmit path: handset messages are framed, numbered and queued per station, and each
// opened station's sender sends each queued frame until its handset acknowledges it (at
// once, then every 200 ms, 11 transmissions in all). The program's own acknowledgements do
// not come here: the port's monitor writes them at once (StationFramer).
//
// A sender is the state machine serviceSender(): it acts at the clock's present time and says
// when it next needs to run. It runs on its port's monitor thread (the station's framer runs
// it whenever the monitor wakes), whose wait ends at that time, when a frame is queued into an
// idle station (the port is woken) or when an acknowledgement arrives, which the same monitor
// reads; so a station needs no thread of its own. Tests call serviceSender() with a
// manual clock.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "common/address.h"
#include "common/clock.h"
#include "link/handset_sender.h"
#include "link/link_capture.h"
#include "link/port_receiver.h"
#include "link/port_writer.h"
#include "link/slot_table.h"
#include "link/station_frame.h"

namespace txfile {

class MessageBoxes;

// Per station, read from any thread.
struct SenderCounters {
  uint64_t transmitted = 0;      // queued frames written, first transmissions and repeats
  uint64_t retransmissions = 0;  // the repeats among them
  uint64_t givenUp = 0;          // frames abandoned after 11 transmissions
  uint64_t queueFullDrops = 0;   // frames dropped because 128 were already waiting
};

class TransmitPath final : public HandsetSender {
 public:
  static constexpr int kQueueEntries = 128;
  static constexpr int kMaxTransmissions = 11;
  static constexpr Millis kResendInterval{200};
  // The least time between two transmissions of a station: after giving up, the next frame
  // waits this long, as the handset may still answer late; a late wake-up never sends a repeat
  // sooner than this after the transmission before it.
  static constexpr Millis kLeastGap{5};
  // Addresses whose last frame number is remembered, so that two frames in a row to one
  // handset never carry the same number: more than the 80 handsets of the handset table.
  static constexpr int kNumberedAddresses = 128;

  // `clock` and `boxes` must outlive this object.
  TransmitPath(const Clock& clock, MessageBoxes& boxes);
  TransmitPath(const TransmitPath&) = delete;
  TransmitPath& operator=(const TransmitPath&) = delete;

  // The port of `slot` (nullptr detaches), woken when a frame is queued for an idle sender;
  // `portNumber` is only for the trace. The port must stay alive until it is detached or
  // this object is gone.
  void attachPort(int slot, PortWriter* port, int portNumber);

  // Numbers, frames and queues the message; one longer than a frame holds (188 bytes) shows
  // "发送数据的长度超过限制！" and queues nothing; a full queue drops the frame (counted). Any
  // thread; no allocation.
  void sendToHandset(int slot, std::span<const uint8_t> message, const Address& to) override;

  // An acknowledgement (sequence number, source address) received on `slot`: when it is the
  // one the slot's sender waits for, the retries end. True when it released the sender. Any
  // thread; the sender sends the next frame when it next runs.
  bool acknowledge(int slot, uint8_t sequence, const Address& from);

  // Advances the frame sequence counter shared by all stations: 1, 2, ... 254, 0, 1, ...;
  // 255 is never used. Returns the new value.
  uint8_t advanceSequence();
  // The number for the next frame to `to`: the counter advanced, and advanced once more when
  // it would repeat the number of the previous frame numbered for `to` (the handset would take
  // the second frame for a repeat of the first and drop it).
  uint8_t numberFor(const Address& to);

  // Any thread: the capture that sees what is written (nullptr: none). It must outlive this
  // object or be replaced first.
  void setCapture(LinkCapture* capture) { capture_.store(capture, std::memory_order_release); }

  // Writes bytes that are no station frame (the channel command) straight to `slot`'s port,
  // as a write of their own; dropped when the slot has no port. Any thread.
  void writeRaw(int slot, std::span<const uint8_t> bytes);
  // Nothing more is sent; frames still queued are abandoned. Idempotent.
  void stop();

  // One step of the slot's sender at clock.now(): starts the next queued frame, writes what
  // is due through `port`, ends a frame that was acknowledged or sent 11 times. Returns the
  // time of the next step, or TimePoint::max() when the queue is empty.
  TimePoint serviceSender(int slot, MonitorWriter& port);

  SenderCounters counters(int slot) const;

 private:
  struct Entry {
    FrameBuffer frame;
    uint8_t sequence = 0;
    Address expected{};
  };
  struct Station {
    mutable std::mutex m;  // the station lock
    PortWriter* port = nullptr;
    int portNumber = 0;

    std::array<Entry, kQueueEntries> ring;
    int writeIndex = 0;
    int readIndex = 0;
    int count = 0;

    bool inFlight = false;
    Entry current;  // its sequence and address are the expected acknowledgement
    bool acknowledged = false;
    int transmissions = 0;
    TimePoint nextSend{};
    TimePoint nextStart{};

    std::atomic<uint64_t> transmitted{0}, retransmissions{0}, givenUp{0}, queueFullDrops{0};
  };
  struct Numbered {
    Address address{};
    uint8_t sequence = 0;
    uint64_t used = 0;  // 0: free; otherwise when it was last numbered (a running count)
  };

  Station* station(int slot) const;

  const Clock& clock_;
  MessageBoxes& boxes_;
  std::array<std::unique_ptr<Station>, kStationSlots> stations_;
  std::atomic<uint8_t> sequence_{0};
  std::atomic<bool> running_{true};
  std::atomic<LinkCapture*> capture_{nullptr};
  std::mutex numbering_;  // numberFor(): the counter and the table move together
  std::array<Numbered, kNumberedAddresses> numbered_{};
  uint64_t numberedCount_ = 0;
};

}  // namespace txfile
