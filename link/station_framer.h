#pragma once
// The receive side of the station link. Every byte a station's port delivers comes here,
// in order, on the user-interface thread; per station slot the bytes are assembled into
// frames (found by their length, never by FD/FE inside), checked, and handled by kind:
// data frames for us are acknowledged at once, repeats filtered out and new ones handed to
// the message dispatcher; acknowledgements release the station's sender; kind 0x04 queries
// are answered with kind 0x05.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/address.h"
#include "link/duplicate_filter.h"
#include "link/received_bytes.h"
#include "link/slot_table.h"
#include "link/station_frame.h"

namespace txfile {

class ChannelCapture;
class MessageDispatch;
class TransmitPath;

// Per station, read on the user-interface thread.
struct FramerCounters {
  uint64_t accepted = 0;          // complete frames with a right checksum, any kind
  uint64_t checksumFailures = 0;  // complete frames with a wrong checksum
  uint64_t otherDestination = 0;  // data frames addressed to someone else
  uint64_t repeats = 0;           // data frames filtered as repeats (acknowledged again)
  uint64_t acksSent = 0;          // acknowledgements written to the port
};

class StationFramer final : public ReceivedBytesSink {
 public:
  // Partial frames are dropped after this many housekeeping ticks without a byte.
  static constexpr uint32_t kMaxFrameAge = 100;

  // Everything passed in must outlive the framer; `capture` may be null.
  StationFramer(const SlotTable& slots, TransmitPath& transmit, MessageDispatch& dispatch,
                ChannelCapture* capture = nullptr);
  StationFramer(const StationFramer&) = delete;
  StationFramer& operator=(const StationFramer&) = delete;

  void setChannelCapture(ChannelCapture* capture) { capture_ = capture; }

  // Bytes received on serial port `portNumber`, handled one by one in order; the slot is
  // the first whose port number matches the low byte (slot 0 when none does).
  void receive(int portNumber, const uint8_t* bytes, size_t n) override;

  // Housekeeping tick: the frame-age sweep over the configured stations, then the
  // filter-age sweep.
  void housekeeping();
  void frameAgeSweep();
  void filterAgeSweep() { filter_.age(); }

  const FramerCounters& counters(int slot) const { return counters_[static_cast<size_t>(slot)]; }
  const DuplicateFilter& filter() const { return filter_; }

 private:
  struct Receiver {
    std::array<uint8_t, 256> frame{};  // byte k of the frame (from 1) at index k
    uint32_t count = 0;
    uint32_t sum = 0;
    uint32_t age = 0;
    bool inside = false;
    void reset() { count = 0, sum = 0, age = 0, inside = false; }
  };

  void receiveByte(int slot, int portNumber, uint8_t b);
  void handleFrame(int slot, const uint8_t* f, size_t n);
  void answer(int slot, uint8_t kind, uint8_t sequence, const Address& to);

  const SlotTable& slots_;
  TransmitPath& transmit_;
  MessageDispatch& dispatch_;
  ChannelCapture* capture_;
  std::array<Receiver, kStationSlots> receivers_{};
  std::array<FramerCounters, kStationSlots> counters_{};
  DuplicateFilter filter_;
};

}  // namespace txfile
