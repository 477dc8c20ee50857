/*
 * Carries handset messages from producers on any thread to each station's port-monitor thread.
 * sendToHandset numbers a message (numberFor), encodes it and appends it to the station's
 * 128-entry ring under that station's mutex. It wakes the port only when no frame is in flight.
 * serviceSender, run by the monitor, takes frames off the ring, writes them, schedules the repeats
 * and ends a frame on its acknowledgement or after 11 transmissions. The sequence counter and the
 * numbering table are shared by all stations; the counters are atomics, so they can be read
 * without the lock.
 */
#include "link/transmit_path.h"

#include <algorithm>
#include <cstdio>

#include "common/message_boxes.h"
#include "link/frame_encoder.h"
#include "link/frame_trace.h"
#include "link/link_box_texts.h"

namespace txfile {
TransmitPath::TransmitPath(const Clock& clock, MessageBoxes& boxes) : clock_(clock), boxes_(boxes) {
  for (int k = 0; k < kStationSlots; ++k)
    stations_[static_cast<size_t>(k)] = std::make_unique<Station>();
}

// An out-of-range slot gives nullptr, which every caller here turns into doing nothing, false,
// TimePoint::max() or zero counters.
TransmitPath::Station* TransmitPath::station(int slot) const {
  if (slot < 0 || slot >= kStationSlots) return nullptr;
  return stations_[static_cast<size_t>(slot)].get();
}

void TransmitPath::attachPort(int slot, PortWriter* port, int portNumber) {
  Station* s = station(slot);
  if (!s) return;
  std::lock_guard lock(s->m);
  s->port = port;
  s->portNumber = portNumber;
}

void TransmitPath::writeRaw(int slot, std::span<const uint8_t> bytes) {
  Station* s = station(slot);
  if (!s) return;
  PortWriter* port;
  {
    // The pointer is copied under the lock and the write happens outside it, so a slow device
    // write does not hold up producers queueing frames.
    std::lock_guard lock(s->m);
    port = s->port;
  }
  if (!port) return;
  port->write(bytes.data(), bytes.size());
  if (LinkCapture* c = capture_.load(std::memory_order_acquire)) {
    c->lineBytes(slot, TraceDirection::kSent, captureTimeNs(), bytes.data(), bytes.size());
    c->published();
  }
}

uint8_t TransmitPath::advanceSequence() {
  uint8_t cur = sequence_.load();
  uint8_t next;
  do {
    // When compare_exchange_weak fails, it reloads `cur`, so `next` is recomputed from the latest
    // value and concurrent callers each get a distinct number. For example, 254 becomes 0, and 255
    // is never produced.
    next = cur == 254 ? 0 : static_cast<uint8_t>(cur + 1);
  } while (!sequence_.compare_exchange_weak(cur, next));
  return next;
}

uint8_t TransmitPath::numberFor(const Address& to) {
  std::lock_guard lock(numbering_);
  Numbered* slot = nullptr;
  Numbered* oldest = &numbered_[0];
  // A single pass either finds the entry for `to` or keeps the entry with the smallest `used`.
  // Free entries have used 0, so they are taken before any address is evicted.
  for (Numbered& n : numbered_) {
    if (n.used != 0 && n.address == to) {
      slot = &n;
      break;
    }
    if (n.used < oldest->used) oldest = &n;
  }
  uint8_t q = advanceSequence();
  // For example, if the last frame to `to` carried 5 and the counter yields 5 again after
  // wrapping, the frame gets 6 instead.
  if (slot && slot->sequence == q) q = advanceSequence();
  if (!slot) {
    // The address numbered longest ago makes room: at least 127 numbers have gone to others
    // since, so only more than 128 handsets in rotation could meet their old number again.
    slot = oldest;
    slot->address = to;
  }
  slot->sequence = q;
  // The running count is incremented first, so an entry in use never has used 0, which marks a
  // free entry.
  slot->used = ++numberedCount_;
  return q;
}

void TransmitPath::sendToHandset(int slot, std::span<const uint8_t> message, const Address& to) {
  Station* s = station(slot);
  if (!s) return;
  // A refused message has used its number all the same.
  const uint8_t q = numberFor(to);
  FrameBuffer frame;
  if (!encodeFrame(FrameFields{kKindData, q, to, kOwnAddress, message}, frame)) {
    boxes_.show(messageTooLongBox());
    return;
  }

  PortWriter* wake = nullptr;
  {
    std::lock_guard lock(s->m);
    // A full ring drops the frame: it is counted and traced, and the port is not woken.
    if (s->count == kQueueEntries) {
      ++s->queueFullDrops;
      traceLinkEvent(slot, s->portNumber, "data %02X to %02X%02X%02X%02X dropped: %d frames wait",
                     q, to[0], to[1], to[2], to[3], kQueueEntries);
      return;
    }
    // The read and write indices are equal both when the ring is empty and when it is full, so
    // `count` is what tells the two cases apart.
    Entry& e = s->ring[static_cast<size_t>(s->writeIndex)];
    e.frame = frame;
    e.sequence = q;
    e.expected = to;
    s->writeIndex = (s->writeIndex + 1) % kQueueEntries;
    ++s->count;
    // A sender with a frame in flight comes to this one by itself: its monitor reads the
    // acknowledgement or keeps the time of the next transmission.
    if (!s->inFlight) wake = s->port;
  }
  if (wake) wake->wake();
}

bool TransmitPath::acknowledge(int slot, uint8_t sequence, const Address& from) {
  Station* s = station(slot);
  if (!s) return false;
  std::lock_guard lock(s->m);
  // A late acknowledgement for an earlier number, or one from another address, does not release
  // the sender. A matching one only sets the flag; serviceSender clears inFlight when it next
  // runs.
  if (!s->inFlight || s->current.sequence != sequence || s->current.expected != from) return false;
  s->acknowledged = true;
  return true;
}

TimePoint TransmitPath::serviceSender(int slot, MonitorWriter& port) {
  Station* s = station(slot);
  // After stop(), nothing is written and the queued frames stay where they are.
  if (!s || !running_) return TimePoint::max();
  std::unique_lock lock(s->m);
  const TimePoint now = clock_.now();
  for (;;) {
    if (s->inFlight && s->acknowledged) s->inFlight = false;
    if (!s->inFlight) {
      if (now < s->nextStart) return s->nextStart;
      if (s->count == 0) return TimePoint::max();
      s->current = s->ring[static_cast<size_t>(s->readIndex)];
      s->readIndex = (s->readIndex + 1) % kQueueEntries;
      --s->count;
      s->acknowledged = false;
      s->transmissions = 0;
      // Setting nextSend to `now` makes the first transmission go out in this same pass.
      s->nextSend = now;
      s->inFlight = true;
    }
    if (now < s->nextSend) return s->nextSend;

    // `transmissions` runs from 0 to 10 before each increment, so the pass where it is 10 is the
    // eleventh and last transmission, and its resend number is 10.
    const bool last = s->transmissions == kMaxTransmissions - 1;
    ++s->transmissions;
    ++s->transmitted;
    const int resend = s->transmissions - 1;
    if (resend > 0) ++s->retransmissions;
    if (last) {
      // The eleventh transmission goes out without waiting for its answer.
      ++s->givenUp;
      s->acknowledged = true;
      s->inFlight = false;
      s->nextStart = now + kLeastGap;
    } else {
      // Keep the 200 ms grid; a late wake-up shifts it rather than bunching repeats.
      s->nextSend = std::max(s->nextSend + kResendInterval, now + kLeastGap);
    }
    // Not under the station lock: producers on other threads take it to queue.
    const FrameBuffer& frame = s->current.frame;
    const int portNumber = s->portNumber;
    lock.unlock();
    if (traceEnabled()) {
      char note[64] = "";
      if (last)
        std::snprintf(note, sizeof note, "resend %d, given up: the last of %d transmissions",
                      resend, kMaxTransmissions);
      else if (resend > 0)
        std::snprintf(note, sizeof note, "resend %d", resend);
      traceFrame(TraceDirection::kSent, slot, portNumber, frame.data(), frame.size,
                 note[0] ? note : nullptr);
    }
    if (LinkCapture* c = capture_.load(std::memory_order_acquire))
      c->lineBytes(slot, TraceDirection::kSent, captureTimeNs(), frame.data(), frame.size);
    port.writeNow(frame.data(), frame.size);
    // `now` is fixed for the whole call, and nextSend or nextStart now lies after it, so the next
    // round returns unless the frame was acknowledged in the meantime.
    lock.lock();
  }
}

void TransmitPath::stop() {
  running_ = false;
}

SenderCounters TransmitPath::counters(int slot) const {
  const Station* s = station(slot);
  if (!s) return {};
  // Each counter is loaded on its own, so the four values need not come from the same instant.
  return {s->transmitted.load(), s->retransmissions.load(), s->givenUp.load(),
          s->queueFullDrops.load()};
}

}  // namespace txfile
