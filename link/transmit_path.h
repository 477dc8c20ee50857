#pragma once
// The transmit path: handset messages are framed, numbered and queued per station, and one
// sender per opened station sends each queued frame until its handset acknowledges it (at
// once, then every 200 ms, 11 transmissions in all). The program's own acknowledgements do
// not come here: the port's monitor writes them at once (StationFramer).
//
// A sender's schedule is the state machine serviceSender(): it acts at the clock's present
// time and says when it next needs to run. The sender thread waits on a condition variable
// until that moment, or until a frame is queued, an acknowledgement arrives or the path
// stops; tests call serviceSender() themselves with a ManualClock instead of a thread.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "common/address.h"
#include "common/clock.h"
#include "link/handset_sender.h"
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
  // After giving up, the next frame waits one tick as the handset may still answer late.
  static constexpr Millis kTick{5};

  // `clock` and `boxes` must outlive this object.
  TransmitPath(const Clock& clock, MessageBoxes& boxes);
  ~TransmitPath() override;  // stops the senders
  TransmitPath(const TransmitPath&) = delete;
  TransmitPath& operator=(const TransmitPath&) = delete;

  // The port of `slot` (nullptr detaches); `portNumber` is only for the trace. The port must
  // stay alive until stop() has returned or it is detached.
  void attachPort(int slot, PortWriter* port, int portNumber);

  // Numbers, frames and queues the message; one longer than a frame holds (188 bytes) shows
  // "发送数据的长度超过限制！" and queues nothing; a full queue drops the frame silently. Any
  // thread; no allocation.
  void sendToHandset(int slot, std::span<const uint8_t> message, const Address& to) override;

  // An acknowledgement (sequence number, source address) received on `slot`: when it is the
  // one the slot's sender waits for, the retries end. True when it released the sender. Any
  // thread.
  bool acknowledge(int slot, uint8_t sequence, const Address& from);

  // Advances the frame sequence counter shared by all stations: 1, 2, ... 254, 0, 1, ...;
  // 255 is never used. Returns the new value.
  uint8_t advanceSequence();

  // Starts the sender thread of `slot` (once per opened station).
  void startSender(int slot);
  // Clears the run flag and joins every sender; frames still queued are abandoned.
  void stop();

  // One step of the slot's sender at clock.now(): starts the next queued frame, writes what
  // is due, ends a frame that was acknowledged or sent 11 times. Returns the time of the
  // next step, or TimePoint::max() when the queue is empty.
  TimePoint serviceSender(int slot);

  SenderCounters counters(int slot) const;
  int queued(int slot) const;

 private:
  struct Entry {
    FrameBuffer frame;
    uint8_t sequence = 0;
    Address expected{};
  };
  struct Station {
    mutable std::mutex m;  // the station lock
    std::condition_variable wake;
    bool poked = false;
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
    std::thread thread;
  };

  Station* station(int slot) const;
  void runSender(int slot);

  const Clock& clock_;
  MessageBoxes& boxes_;
  std::array<std::unique_ptr<Station>, kStationSlots> stations_;
  std::atomic<uint8_t> sequence_{0};
  std::atomic<bool> running_{true};
};

}  // namespace txfile
