#include "protocol/request_queue.h"

#include <algorithm>

namespace txfile {
namespace {

// 点菜成功 in GBK: the answer to an order that the host has already taken.
constexpr std::array<uint8_t, 8> kOrderTaken{0xB5, 0xE3, 0xB2, 0xCB, 0xB3, 0xC9, 0xB9, 0xA6};

constexpr size_t kOrderIdOffset = 7;

}  // namespace

RequestQueue::RequestQueue(HostRequests& host, HandsetSender& sender, ReplySequence& sequence,
                           const Clock& clock)
    : host_(host), sender_(sender), sequence_(sequence), clock_(clock) {}

void RequestQueue::setOwner(int index, uint8_t handset) {
  if (index < 0 || index >= kSlots) return;
  RequestSlot& s = slots_[static_cast<size_t>(index)];
  s.owned = true;
  s.handset = handset;
}

void RequestQueue::reset(RequestSlot& s) {
  s.inUse = false;
  s.byteCount = 0;
  s.nextFrame = 1;
  s.frameTotal = 1;
  s.weight = 0;
  s.appId = 0;
  s.pageId = 1;
}

void RequestQueue::addFrame(const RequestFrame& f) {
  const size_t n = f.data.size();
  const TimePoint now = clock_.now();
  for (RequestSlot& s : slots_) {
    const bool mine = s.owned && s.handset == f.handset;
    if (s.inUse) {
      ++s.weight;
      if (mine) {
        s.lastFrame = now;
        if (s.frameTotal != f.frameTotal) {
          reset(s);
        } else if (s.nextFrame == f.frameNumber) {
          if (static_cast<size_t>(s.byteCount) + n > s.data.size()) {
            reset(s);  // a request that cannot be held whole is not held at all
          } else {
            s.appId = f.appId;
            s.pageId = f.pageId;
            s.stationSlot = static_cast<uint8_t>(f.stationSlot);
            std::copy(f.data.begin(), f.data.end(), s.data.begin() + s.byteCount);
            s.byteCount += static_cast<int32_t>(n);
            ++s.nextFrame;
          }
        }
      }
    }
    // A first frame always starts afresh, whatever the slot held.
    if (mine && f.frameNumber == 1) {
      reset(s);
      if (n > s.data.size()) continue;
      s.frameTotal = f.frameTotal;
      s.appId = f.appId;
      s.pageId = f.pageId;
      s.stationSlot = static_cast<uint8_t>(f.stationSlot);
      s.inUse = true;
      s.lastFrame = now;
      s.address = f.address;
      std::copy(f.data.begin(), f.data.end(), s.data.begin());
      s.byteCount = static_cast<int32_t>(n);
      s.nextFrame = 2;
    }
  }
  queueStep();
}

RequestSlot* RequestQueue::oldestComplete() {
  RequestSlot* best = nullptr;
  for (RequestSlot& s : slots_)
    if (s.complete() && (!best || s.weight > best->weight)) best = &s;
  return best;
}

void RequestQueue::queueStep() {
  while (!host_.hostBusy()) {
    RequestSlot* s = oldestComplete();
    if (!s || serve(*s)) return;
  }
}

bool RequestQueue::serve(RequestSlot& s) {
  current_ = CurrentRequest{s.handset, s.appId, s.pageId, s.address};
  std::span<const uint8_t> data(s.data.data(), static_cast<size_t>(s.byteCount));
  if (s.appId != kOrderApp) {
    const bool handed = host_.handToHost(s.stationSlot, data);
    reset(s);
    return handed;
  }
  if (data.size() < OrderForm::kHeadSize) {
    reset(s);  // not an order the host could read
    return false;
  }
  OrderId id;
  std::copy_n(data.begin() + kOrderIdOffset, id.size(), id.begin());
  if (id == s.rememberedOrder) {
    sendDirectReply(s);
    reset(s);
    return false;
  }
  // Remembered only once the host has it: an order that never reached the host must go
  // there when the handset sends it again, not be confirmed by the gateway.
  const bool handed = host_.handToHost(s.stationSlot, orderForm_.build(s.handset, data));
  if (handed) s.rememberedOrder = id;
  reset(s);
  return handed;
}

void RequestQueue::sendDirectReply(const RequestSlot& s) {
  text_.header(kReply, sequence_.next(), s.handset);
  text_.byte(s.appId);
  text_.byte(1);  // total pages
  text_.byte(1);  // this page
  text_.bytes(kOrderTaken);
  sender_.sendToHandset(s.stationSlot, text_.view(), s.address);
}

TimePoint RequestQueue::nextAgeing() const {
  TimePoint next = TimePoint::max();
  for (const RequestSlot& s : slots_)
    if (s.inUse) next = std::min(next, s.lastFrame + kLife);
  return next;
}

void RequestQueue::age(TimePoint now) {
  for (RequestSlot& s : slots_) {
    if (s.inUse && now >= s.lastFrame + kLife) reset(s);
  }
}

void RequestQueue::forgetOrder(uint8_t handset) {
  for (RequestSlot& s : slots_) {
    if (s.owned && s.handset == handset) {
      s.rememberedOrder = kNoOrder;
      return;
    }
  }
}

}  // namespace txfile
