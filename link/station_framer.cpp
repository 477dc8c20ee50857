#include "link/station_framer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "common/big_endian.h"
#include "common/hex_text.h"
#include "link/frame_encoder.h"
#include "link/frame_queue.h"
#include "link/frame_trace.h"
#include "link/link_box_texts.h"
#include "link/transmit_path.h"

namespace txfile {
namespace {

// A byte arriving while more than this many are held breaks the frame off.
constexpr uint32_t kMaxHeld = 220;

Address addressAt(const uint8_t* p) {
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

StationFramer::StationFramer(int frameSlot, int stationSlot, int portNumber, TransmitPath& transmit,
                             FrameQueue& frames, const Clock& clock)
    : slot_(frameSlot),
      stationSlot_(stationSlot),
      portNumber_(portNumber),
      transmit_(transmit),
      frames_(frames),
      clock_(clock) {}

void StationFramer::received(const uint8_t* bytes, size_t n, MonitorWriter& port) {
  capture(bytes, n);
  watching_ = lineCapture_.load(std::memory_order_acquire);
  collectSkipped_ = watching_ || traceEnabled();
  if (watching_) readNs_ = captureTimeNs();
  answerNs_ = 0;
  for (size_t i = 0; i < n; ++i) receiveByte(bytes[i], port);
  flushSkipped();
  if (receiver_.inside) lastByte_ = clock_.now();
}

void StationFramer::skip(uint8_t b) {
  if (skippedCount_ == skipped_.size()) flushSkipped();
  skipped_[skippedCount_++] = b;
}

void StationFramer::flushSkipped() {
  if (skippedCount_ == 0) return;
  if (watching_)
    watching_->lineBytes(stationSlot_, TraceDirection::kReceived, readNs_, skipped_.data(),
                         skippedCount_);
  if (traceEnabled()) {
    char hex[3 * 256 + 1];
    char* end = hex;
    for (size_t i = 0; i < skippedCount_; ++i) {
      *end++ = ' ';
      end = writeHexByte(end, skipped_[i]);
    }
    *end = '\0';
    traceLinkEvent(slot_, portNumber_, "%zu bytes skipped outside a frame:%s", skippedCount_, hex);
  }
  skippedCount_ = 0;
}

void StationFramer::captureDropped(size_t n, LinkCapture* capture, uint64_t ns) {
  if (capture)
    capture->lineBytes(stationSlot_, TraceDirection::kReceived, ns, receiver_.frame.data() + 1, n);
}

void StationFramer::capture(const uint8_t* bytes, size_t n) {
  // One atomic load per read: nothing is locked unless an attempt takes its bytes.
  const uint32_t tag = captureTag_.load(std::memory_order_acquire);
  if (tag != capturingTag_) {
    capturingTag_ = tag;
    capturedCount_ = 0;
  }
  if (tag == 0 || capturedCount_ == kCapturedBytes) return;
  for (size_t i = 0; i < n && capturedCount_ < kCapturedBytes; ++i)
    captured_[capturedCount_++] = bytes[i];
  if (capturedCount_ == kCapturedBytes) frames_.pushCaptured(stationSlot_, captured_, tag);
}

TimePoint StationFramer::serve(TimePoint now, MonitorWriter& port) {
  if (now >= deadline()) deadlinePassed(now);
  const TimePoint next = std::min(deadline(), transmit_.serviceSender(stationSlot_, port));
  // The wake-up's answers and frames are written: the capture may now wake its writer.
  if (LinkCapture* c = lineCapture_.load(std::memory_order_acquire)) c->published();
  return next;
}

void StationFramer::portFailed(PortOperation operation, int error) {
  frames_.pushPortFailure(stationSlot_, portNumber_, operation, error, false);
}

void StationFramer::portLost(PortOperation operation, int error) {
  frames_.pushPortFailure(stationSlot_, portNumber_, operation, error, true);
  if (LinkCapture* c = lineCapture_.load(std::memory_order_acquire)) {
    char reason[128];
    char what[256];
    std::snprintf(what, sizeof what, "port lost: %s failed: %s", callName(operation),
                  ::strerror_r(error, reason, sizeof reason));
    c->portEvent(stationSlot_, captureTimeNs(), what);
  }
}

void StationFramer::portBack() {
  frames_.pushPortBack(stationSlot_, portNumber_);
  if (LinkCapture* c = lineCapture_.load(std::memory_order_acquire))
    c->portEvent(stationSlot_, captureTimeNs(), "port back");
}

TimePoint StationFramer::deadline() const {
  return receiver_.inside ? lastByte_ + kPartialFrameLife : TimePoint::max();
}

void StationFramer::deadlinePassed(TimePoint now) {
  if (receiver_.inside && now >= lastByte_ + kPartialFrameLife) {
    LinkCapture* c = lineCapture_.load(std::memory_order_acquire);
    captureDropped(receiver_.count, c, c ? captureTimeNs() : 0);
    traceLinkEvent(slot_, portNumber_,
                   "partial frame expired after a second without a byte, %u bytes dropped",
                   receiver_.count);
    bytesDropped_ += receiver_.count;
    receiver_.reset();
    ++partialsExpired_;
  }
}

void StationFramer::receiveByte(uint8_t b, MonitorWriter& port) {
  Receiver& r = receiver_;
  if (r.count > kMaxHeld) {
    captureDropped(r.count, watching_, readNs_);
    traceLinkEvent(slot_, portNumber_,
                   "oversize frame (the byte after it went too), %u bytes dropped", r.count);
    // The byte that found the frame too long goes with it, as a packet of its own: the two
    // together may have a frame's shape.
    if (watching_) watching_->lineBytes(stationSlot_, TraceDirection::kReceived, readNs_, &b, 1);
    bytesDropped_ += r.count + 1;
    r.reset();
    return;
  }
  if (!r.inside) {
    if (b == kFrameStart) {
      // The bytes skipped before it come first, and never join it: a run of skipped bytes
      // never has a frame's shape.
      flushSkipped();
      r.frame[1] = b;
      r.count = 1;
      r.sum = b;
      r.inside = true;
    } else {
      ++bytesDropped_;
      if (collectSkipped_) skip(b);
    }
    return;
  }
  ++r.count;
  r.frame[r.count] = b;
  r.sum += b;
  if (r.count != static_cast<uint32_t>(r.frame[2]) + 2) return;
  if (b != kFrameEnd) {
    captureDropped(r.count, watching_, readNs_);
    traceLinkEvent(slot_, portNumber_,
                   "partial frame broken off: byte %u is %02X, not FE, %u bytes dropped", r.count,
                   b, r.count);
    bytesDropped_ += r.count;
    r.reset();
    return;
  }

  const uint8_t* f = r.frame.data() + 1;  // from here on counted from 0
  const size_t n = r.count;
  if (watching_) watching_->lineBytes(stationSlot_, TraceDirection::kReceived, readNs_, f, n);
  // Shorter frames have no complete header: nothing in them can be trusted.
  const uint32_t sum = n >= kMinFrameSize ? r.sum - f[n - 3] - f[n - 2] - f[n - 1] : 0;
  const bool sumRight = n >= kMinFrameSize && sum == be::load16(f + n - 3);
  if (traceEnabled()) {
    char note[48] = "";
    if (n >= kMinFrameSize && !sumRight)
      std::snprintf(note, sizeof note, "checksum error: the bytes sum to %04X", sum & 0xFFFF);
    traceFrame(TraceDirection::kReceived, slot_, portNumber_, f, n, note[0] ? note : nullptr);
  }
  if (n >= kMinFrameSize) {
    if (sumRight) {
      ++accepted_;
      lastFrameMs_.store(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count(),
                         std::memory_order_relaxed);
      handleFrame(f, n, port);
    } else {
      ++checksumFailures_;
      bytesDropped_ += n;
    }
  } else {
    bytesDropped_ += n;
  }
  r.reset();
}

void StationFramer::handleFrame(const uint8_t* f, size_t n, MonitorWriter& port) {
  const uint8_t sequence = f[kOffSequence];
  const Address destination = addressAt(f + kOffDestination);
  const Address source = addressAt(f + kOffSource);
  const bool forUs = destination == kOwnAddress;

  switch (f[kOffKind]) {
    case kKindData: {
      if (!forUs) {
        ++otherDestination_;
        return;
      }
      // Repeats go in too (the handset only missed our acknowledgement): the duplicate
      // filter on the user-interface thread keeps them from being handled twice. A frame that
      // finds no room is not acknowledged, so the handset sends it again.
      if (!frames_.push(slot_, source, sequence, {f + kOffPayload, n - kMinFrameSize})) {
        ++queueFull_;
        traceLinkEvent(slot_, portNumber_,
                       "data %02X from %02X%02X%02X%02X not acknowledged: the frame queue is full",
                       sequence, source[0], source[1], source[2], source[3]);
        return;
      }
      answer(port, kKindAck, sequence, source);
      return;
    }
    case kKindAck:
      if (forUs) transmit_.acknowledge(slot_, sequence, source);
      return;
    case kKindQuery:
      // Only a query carrying a first payload byte 00 from 00 00 00 00 is answered.
      if (forUs && n > kMinFrameSize && f[kOffPayload] == 0x00 && source == kOwnAddress)
        answer(port, kKindQueryAnswer, sequence, source);
      return;
    default:  // kind 0x03 and unknown kinds
      return;
  }
}

void StationFramer::answer(MonitorWriter& port, uint8_t kind, uint8_t sequence, const Address& to) {
  FrameBuffer frame;
  encodeFrame(FrameFields{kind, sequence, to, kOwnAddress, {}}, frame);
  traceFrame(TraceDirection::kSent, slot_, portNumber_, frame.data(), frame.size);
  if (watching_) {
    // The answers to one read leave in one write: one time for all of them.
    if (answerNs_ == 0) answerNs_ = captureTimeNs();
    watching_->lineBytes(stationSlot_, TraceDirection::kSent, answerNs_, frame.data(), frame.size);
  }
  port.writeNow(frame.data(), frame.size);
  if (kind == kKindAck) ++acksSent_;
}

FramerCounters StationFramer::counters() const {
  return {accepted_.load(),  checksumFailures_.load(), otherDestination_.load(), acksSent_.load(),
          queueFull_.load(), partialsExpired_.load(),  bytesDropped_.load()};
}

std::optional<WallTime> StationFramer::lastFrame() const {
  const int64_t ms = lastFrameMs_.load(std::memory_order_relaxed);
  if (ms < 0) return std::nullopt;
  return WallTime(std::chrono::milliseconds(ms));
}

}  // namespace txfile
