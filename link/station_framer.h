#pragma once
// One station as its port's monitor thread serves it. The bytes are assembled into frames
// (found by their length, never by FD/FE inside), checked, and handled by kind: a data frame
// for us is put into the frame queue for the user-interface thread and acknowledged at once
// on the same port; acknowledgements release the station's sender; kind 0x04 queries are
// answered with kind 0x05. A partial frame is dropped 1000 ms after its last byte (the
// deadline of the monitor's wait). The station's sender runs whenever the monitor wakes.
// While a channel setting waits for its echo, the next two bytes of the line also go into the
// queue as they came, before framing. The port's failures go into the queue too. The
// duplicate filter, the dispatcher and every box come after the queue, on the user-interface
// thread. When the line is captured (setCapture), every byte read goes to the capture as the
// framer cut it: each frame whatever its checksum, each partial frame it dropped as a packet of
// its own, and the bytes it skipped between frames; and so does every byte it writes.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/address.h"
#include "common/clock.h"
#include "common/local_time.h"
#include "link/link_capture.h"
#include "link/port_receiver.h"
#include "link/station_frame.h"

namespace txfile {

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
  // A partial frame is dropped after a second without a byte; the port's monitor wakes for it.
  static constexpr Millis kPartialFrameLife{1000};

  // Bytes the channel setting takes off the line per attempt.
  static constexpr size_t kCapturedBytes = 2;

  // The station in slot `stationSlot`, on port `portNumber`: its sender is that slot's, its
  // failures and captured bytes are that slot's. Its frames and acknowledgements are handled
  // as slot `frameSlot`, the first slot whose port number has the same low byte. Everything
  // passed in must outlive the framer.
  StationFramer(int frameSlot, int stationSlot, int portNumber, TransmitPath& transmit,
                FrameQueue& frames, const Clock& clock);
  StationFramer(const StationFramer&) = delete;
  StationFramer& operator=(const StationFramer&) = delete;

  // User-interface thread: the next kCapturedBytes bytes the port hears from now on go into
  // the queue as captured bytes tagged `tag` (not 0), besides being framed; 0 stops.
  void captureNext(uint32_t tag) { captureTag_.store(tag, std::memory_order_release); }
  // Any thread: the capture that sees this station's line from its next read on (nullptr:
  // none). It must outlive the framer or be replaced first.
  void setCapture(LinkCapture* capture) { lineCapture_.store(capture, std::memory_order_release); }

  void received(const uint8_t* bytes, size_t n, MonitorWriter& port) override;
  // Drops an expired partial frame and runs the station's sender.
  TimePoint serve(TimePoint now, MonitorWriter& port) override;
  void portFailed(PortOperation operation, int error) override;
  void portLost(PortOperation operation, int error) override;
  void portBack() override;

  // When the partial frame held expires (TimePoint::max(): none held), and its expiry.
  TimePoint deadline() const;
  void deadlinePassed(TimePoint now);

  int slot() const { return slot_; }
  FramerCounters counters() const;
  // When the last frame with a right checksum was heard; nullopt before the first. A station
  // whose power is off keeps its adapter open and hears nothing. Any thread.
  std::optional<WallTime> lastFrame() const;

 private:
  struct Receiver {
    std::array<uint8_t, 256> frame{};  // byte k of the frame (from 1) at index k
    uint32_t count = 0;
    uint32_t sum = 0;
    bool inside = false;
    void reset() { count = 0, sum = 0, inside = false; }
  };

  void capture(const uint8_t* bytes, size_t n);
  void receiveByte(uint8_t b, MonitorWriter& port);
  void skip(uint8_t b);
  void flushSkipped();
  // The first n bytes of the partial frame held are dropped: captured (each caller traces why).
  void captureDropped(size_t n, LinkCapture* capture, uint64_t ns);
  void handleFrame(const uint8_t* f, size_t n, MonitorWriter& port);
  void answer(MonitorWriter& port, uint8_t kind, uint8_t sequence, const Address& to);

  const int slot_;
  const int stationSlot_;
  const int portNumber_;
  TransmitPath& transmit_;
  FrameQueue& frames_;
  const Clock& clock_;
  std::atomic<uint32_t> captureTag_{0};
  // Monitor thread only.
  Receiver receiver_;
  TimePoint lastByte_{};
  uint32_t capturingTag_ = 0;
  size_t capturedCount_ = 0;
  std::array<uint8_t, kCapturedBytes> captured_{};
  std::atomic<LinkCapture*> lineCapture_{nullptr};
  LinkCapture* watching_ = nullptr;  // the line's capture during one read
  bool collectSkipped_ = false;      // during one read: captured or traced
  uint64_t readNs_ = 0;              // when the read was made, when captured
  uint64_t answerNs_ = 0;            // when the read's first answer was made, when captured
  std::array<uint8_t, 256> skipped_{};
  size_t skippedCount_ = 0;
  std::atomic<uint64_t> accepted_{0}, checksumFailures_{0}, otherDestination_{0}, acksSent_{0},
      queueFull_{0}, partialsExpired_{0}, bytesDropped_{0};
  std::atomic<int64_t> lastFrameMs_{-1};  // wall clock, ms since the epoch
};

}  // namespace txfile
