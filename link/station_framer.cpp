#include "link/station_framer.h"

#include <algorithm>

#include "common/message_dispatch.h"
#include "link/channel_capture.h"
#include "link/frame_trace.h"
#include "link/transmit_path.h"

namespace txfile {
namespace {

// A byte arriving while more than this many are held breaks the frame off.
constexpr uint32_t kMaxHeld = 220;

Address addressAt(const uint8_t* p) {
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

StationFramer::StationFramer(const SlotTable& slots, TransmitPath& transmit,
                             MessageDispatch& dispatch, ChannelCapture* capture)
    : slots_(slots), transmit_(transmit), dispatch_(dispatch), capture_(capture) {}

void StationFramer::receive(int portNumber, const uint8_t* bytes, size_t n) {
  const int slot = slots_.slotForPort(portNumber);
  for (size_t i = 0; i < n; ++i) receiveByte(slot, portNumber, bytes[i]);
}

void StationFramer::receiveByte(int slot, int portNumber, uint8_t b) {
  if (capture_) capture_->offer(slot, b);
  Receiver& r = receivers_[static_cast<size_t>(slot)];
  r.age = 0;
  if (r.count > kMaxHeld) {
    r.reset();
    return;
  }
  if (!r.inside) {
    if (b == kFrameStart) {
      r.frame[1] = b;
      r.count = 1;
      r.sum = b;
      r.inside = true;
    }
    return;
  }
  ++r.count;
  r.frame[r.count] = b;
  r.sum += b;
  if (r.count != static_cast<uint32_t>(r.frame[2]) + 2) return;
  if (b != kFrameEnd) {
    r.reset();
    return;
  }

  const uint8_t* f = r.frame.data() + 1;  // from here on counted from 0
  const size_t n = r.count;
  traceFrame(TraceDirection::kReceived, slot, portNumber, f, n);
  // Shorter frames have no complete header: nothing in them can be trusted.
  if (n >= kMinFrameSize) {
    const uint32_t sum = r.sum - f[n - 3] - f[n - 2] - f[n - 1];
    if (sum == (static_cast<uint32_t>(f[n - 3]) << 8 | f[n - 2])) {
      ++counters_[static_cast<size_t>(slot)].accepted;
      handleFrame(slot, f, n);
    } else {
      ++counters_[static_cast<size_t>(slot)].checksumFailures;
    }
  }
  r.reset();
}

void StationFramer::handleFrame(int slot, const uint8_t* f, size_t n) {
  FramerCounters& c = counters_[static_cast<size_t>(slot)];
  const uint8_t sequence = f[kOffSequence];
  const Address destination = addressAt(f + kOffDestination);
  const Address source = addressAt(f + kOffSource);
  const bool forUs = destination == kOwnAddress;

  switch (f[kOffKind]) {
    case kKindData:
      if (!forUs) {
        ++c.otherDestination;
        return;
      }
      // Repeats are acknowledged too: the handset only missed our acknowledgement.
      answer(slot, kKindAck, sequence, source);
      if (filter_.isRepeat(source, sequence)) {
        ++c.repeats;
        return;
      }
      dispatch_.dispatch(f + kOffPayload, n - kMinFrameSize, slot, source);
      return;
    case kKindAck:
      if (forUs) transmit_.acknowledge(slot, sequence, source);
      return;
    case kKindQuery:
      // Only a query carrying a first payload byte 00 from 00 00 00 00 is answered.
      if (forUs && n > kMinFrameSize && f[kOffPayload] == 0x00 && source == kOwnAddress)
        answer(slot, kKindQueryAnswer, sequence, source);
      return;
    default:  // kind 0x03 and unknown kinds
      return;
  }
}

void StationFramer::answer(int slot, uint8_t kind, uint8_t sequence, const Address& to) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Kind, sequence number, destination, our own source address: 20 digits, no payload.
  char text[20];
  size_t len = 0;
  auto put = [&](uint8_t v) {
    text[len++] = kDigits[v >> 4];
    text[len++] = kDigits[v & 0x0F];
  };
  put(kind);
  put(sequence);
  for (uint8_t v : to) put(v);
  for (uint8_t v : kOwnAddress) put(v);
  if (transmit_.immediateSend(slot, std::string_view(text, len)) && kind == kKindAck)
    ++counters_[static_cast<size_t>(slot)].acksSent;
}

void StationFramer::housekeeping() {
  frameAgeSweep();
  filterAgeSweep();
}

void StationFramer::frameAgeSweep() {
  const int configured = std::clamp(slots_.count, 0, kStationSlots);
  for (int k = 0; k < configured; ++k) {
    Receiver& r = receivers_[static_cast<size_t>(k)];
    if (r.inside && ++r.age >= kMaxFrameAge) r.reset();
  }
}

}  // namespace txfile
