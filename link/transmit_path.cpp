#include "link/transmit_path.h"

#include <algorithm>

#include "common/message_boxes.h"
#include "link/frame_encoder.h"
#include "link/frame_trace.h"

namespace txfile {
TransmitPath::TransmitPath(const Clock& clock, MessageBoxes& boxes) : clock_(clock), boxes_(boxes) {
  for (auto& s : stations_) s = std::make_unique<Station>();
}

TransmitPath::~TransmitPath() {
  stop();
}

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

uint8_t TransmitPath::advanceSequence() {
  uint8_t cur = sequence_.load();
  uint8_t next;
  do {
    next = cur == 254 ? 0 : static_cast<uint8_t>(cur + 1);
  } while (!sequence_.compare_exchange_weak(cur, next));
  return next;
}

void TransmitPath::sendToHandset(int slot, std::span<const uint8_t> message, const Address& to) {
  Station* s = station(slot);
  if (!s) return;
  // A refused message has used its number all the same.
  const uint8_t q = advanceSequence();
  FrameBuffer frame;
  if (!encodeFrame(FrameFields{kKindData, q, to, kOwnAddress, message}, frame)) {
    boxes_.show(kTooLongText);
    return;
  }

  std::lock_guard lock(s->m);
  if (s->count == kQueueEntries) {
    ++s->queueFullDrops;
    return;
  }
  Entry& e = s->ring[static_cast<size_t>(s->writeIndex)];
  e.frame = frame;
  e.sequence = q;
  e.expected = to;
  s->writeIndex = (s->writeIndex + 1) % kQueueEntries;
  ++s->count;
  s->poked = true;
  s->wake.notify_one();
}

bool TransmitPath::acknowledge(int slot, uint8_t sequence, const Address& from) {
  Station* s = station(slot);
  if (!s) return false;
  std::lock_guard lock(s->m);
  if (!s->inFlight || s->current.sequence != sequence || s->current.expected != from) return false;
  s->acknowledged = true;
  s->poked = true;
  s->wake.notify_one();
  return true;
}

TimePoint TransmitPath::serviceSender(int slot) {
  Station* s = station(slot);
  if (!s) return TimePoint::max();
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
      s->nextSend = now;
      s->inFlight = true;
    }
    if (now < s->nextSend) return s->nextSend;

    const bool last = s->transmissions == kMaxTransmissions - 1;
    ++s->transmissions;
    ++s->transmitted;
    if (s->transmissions > 1) ++s->retransmissions;
    if (last) {
      // The eleventh transmission goes out without waiting for its answer.
      ++s->givenUp;
      s->acknowledged = true;
      s->inFlight = false;
      s->nextStart = now + kTick;
    } else {
      // Keep the 200 ms grid; a late wake-up shifts it rather than bunching repeats.
      s->nextSend = std::max(s->nextSend + kResendInterval, now + kTick);
    }
    // The port may make us wait for room in its queue: not under the station lock, which
    // the monitors take for every acknowledgement.
    const FrameBuffer frame = s->current.frame;
    PortWriter* port = s->port;
    const int portNumber = s->portNumber;
    lock.unlock();
    if (port) {
      traceFrame(TraceDirection::kSent, slot, portNumber, frame.data(), frame.size);
      port->write(frame.data(), frame.size);
    }
    lock.lock();
  }
}

void TransmitPath::runSender(int slot) {
  Station& s = *station(slot);
  while (running_) {
    const TimePoint next = serviceSender(slot);
    std::unique_lock lock(s.m);
    auto woken = [&] { return s.poked || !running_; };
    if (next == TimePoint::max()) {
      s.wake.wait(lock, woken);
    } else {
      const auto delay = next - clock_.now();
      if (delay > TimePoint::duration::zero()) s.wake.wait_for(lock, delay, woken);
    }
    s.poked = false;
  }
}

void TransmitPath::startSender(int slot) {
  Station* s = station(slot);
  if (!s || s->thread.joinable() || !running_) return;
  s->thread = std::thread([this, slot] { runSender(slot); });
}

void TransmitPath::stop() {
  running_ = false;
  for (auto& s : stations_) {
    {
      std::lock_guard lock(s->m);
      s->poked = true;
    }
    s->wake.notify_all();
  }
  for (auto& s : stations_)
    if (s->thread.joinable()) s->thread.join();
}

SenderCounters TransmitPath::counters(int slot) const {
  const Station* s = station(slot);
  if (!s) return {};
  return {s->transmitted.load(), s->retransmissions.load(), s->givenUp.load(),
          s->queueFullDrops.load()};
}

int TransmitPath::queued(int slot) const {
  const Station* s = station(slot);
  if (!s) return 0;
  std::lock_guard lock(s->m);
  return s->count;
}

}  // namespace txfile
