#pragma once
// The receive side of one station's port, on that port's monitor thread. The bytes are
// offered to the channel capture, then assembled into frames (found by their length, never
// by FD/FE inside), checked, and handled by kind: a data frame for us is put into the frame
// queue for the user-interface thread and acknowledged at once on the same port;
// acknowledgements release the station's sender; kind 0x04 queries are answered with kind
// 0x05. A partial frame is dropped 1000 ms after its last byte (the deadline of the
// monitor's wait). The duplicate filter and the dispatcher come after the queue, on the
// user-interface thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/address.h"
#include "common/clock.h"
#include "link/port_receiver.h"
#include "link/station_frame.h"

namespace txfile {

class ChannelCapture;
class FrameQueue;
class TransmitPath;

// Per station, readable from any thread.
struct FramerCounters {
  uint64_t accepted = 0;          // complete frames with a right checksum, any kind
  uint64_t checksumFailures = 0;  // complete frames with a wrong checksum
  uint64_t otherDestination = 0;  // data frames addressed to someone else
  uint64_t acksSent = 0;          // acknowledgements written to the port
  uint64_t queueFull = 0;         // data frames left unacknowledged: the frame queue was full
  uint64_t partialsExpired = 0;   // partial frames dropped after their second of silence
  uint64_t bytesDropped = 0;      // bytes in no frame that could be taken (see StationCounters)
};

class StationFramer final : public PortReceiver {
 public:
  // 100 housekeeping ticks of 10 ms after its last byte.
  static constexpr Millis kPartialFrameLife{1000};

  // Frames are handled as station slot `slot`; `portNumber` is for the trace. Everything
  // passed in must outlive the framer. `wakeConsumer` is called (on the monitor thread) when
  // a frame goes into an empty queue.
  StationFramer(int slot, int portNumber, TransmitPath& transmit, FrameQueue& frames,
                const Clock& clock, std::function<void()> wakeConsumer);
  StationFramer(const StationFramer&) = delete;
  StationFramer& operator=(const StationFramer&) = delete;

  // Any thread; nullptr removes it. The capture must outlive its use by the monitor.
  void setChannelCapture(ChannelCapture* capture) { capture_.store(capture); }

  void received(const uint8_t* bytes, size_t n, MonitorWriter& port) override;
  TimePoint deadline() const override;
  void deadlinePassed(TimePoint now) override;

  int slot() const { return slot_; }
  FramerCounters counters() const;

 private:
  struct Receiver {
    std::array<uint8_t, 256> frame{};  // byte k of the frame (from 1) at index k
    uint32_t count = 0;
    uint32_t sum = 0;
    bool inside = false;
    void reset() { count = 0, sum = 0, inside = false; }
  };

  void receiveByte(uint8_t b, MonitorWriter& port);
  void handleFrame(const uint8_t* f, size_t n, MonitorWriter& port);
  void answer(MonitorWriter& port, uint8_t kind, uint8_t sequence, const Address& to);

  const int slot_;
  const int portNumber_;
  TransmitPath& transmit_;
  FrameQueue& frames_;
  const Clock& clock_;
  const std::function<void()> wakeConsumer_;
  std::atomic<ChannelCapture*> capture_{nullptr};
  Receiver receiver_;  // monitor thread only
  TimePoint lastByte_{};
  std::atomic<uint64_t> accepted_{0}, checksumFailures_{0}, otherDestination_{0}, acksSent_{0},
      queueFull_{0}, partialsExpired_{0}, bytesDropped_{0};
};

}  // namespace txfile
