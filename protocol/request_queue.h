#pragma once
// The 80 request slots: business requests collected frame by frame per handset and handed
// to the host one at a time, the one that began longest ago first. An order that was
// already handed to the host is answered at once instead of going to the host again.

#include <array>
#include <cstdint>
#include <span>

#include "common/address.h"
#include "common/ageing.h"
#include "common/clock.h"
#include "host/host_requests.h"
#include "link/handset_sender.h"
#include "protocol/order_form.h"
#include "protocol/outgoing_message.h"
#include "protocol/reply_sequence.h"

namespace txfile {

inline constexpr uint8_t kLoginApp = 1;
inline constexpr uint8_t kOrderApp = 8;

using OrderId = std::array<uint8_t, 8>;
// No order remembered: also what a slot holds after start-up.
inline constexpr OrderId kNoOrder{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct RequestSlot {
  bool inUse = false;
  bool owned = false;  // a registered handset owns the slot (handset 0 is a real number)
  uint8_t handset = 0;
  std::array<uint8_t, kRequestDataSize> data{};
  int32_t byteCount = 0;
  int32_t nextFrame = 1;
  int32_t frameTotal = 1;
  TimePoint lastFrame{};  // its handset's last frame
  int32_t weight = 0;
  uint8_t appId = 0;
  uint8_t pageId = 1;
  Address address{};
  OrderId rememberedOrder = kNoOrder;
  uint8_t stationSlot = 0;

  bool complete() const { return inUse && nextFrame == frameTotal + 1; }
};

// The request last handed to the host; the host's reply goes to it.
struct CurrentRequest {
  uint8_t handset = 0;
  uint8_t appId = 0;
  uint8_t pageId = 0;
  Address address{};
};

// One frame of a business request as the dispatcher hands it over.
struct RequestFrame {
  int stationSlot = 0;
  uint8_t handset = 0;
  uint16_t frameTotal = 0;
  uint16_t frameNumber = 0;
  uint8_t appId = 0;
  uint8_t pageId = 0;
  Address address{};
  std::span<const uint8_t> data;
};

class RequestQueue final : public Ageing {
 public:
  static constexpr int kSlots = 80;
  // A request is dropped 50 seconds after its handset's last frame.
  static constexpr Millis kLife{50000};

  // All four must outlive the queue.
  RequestQueue(HostRequests& host, HandsetSender& sender, ReplySequence& sequence,
               const Clock& clock);
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  // Handset added: slot `index` belongs to `handset` from now on.
  void setOwner(int index, uint8_t handset);

  // Adds the frame to its handset's slot, then runs the queue step.
  void addFrame(const RequestFrame& frame);

  // Hands the oldest complete request to the host unless the host is busy. Duplicate orders
  // are answered directly, and dropped orders and requests that could not be handed over
  // are consumed on the way, so a complete request never waits behind them while the host
  // is free. An order's identifier is remembered only once the order is with the host.
  void queueStep();

  TimePoint nextAgeing() const override;
  // Drops the requests whose handset has sent nothing for kLife.
  void age(TimePoint now) override;

  // The handset's next order goes to the host even when it carries the same identifier.
  void forgetOrder(uint8_t handset);

  const CurrentRequest& current() const { return current_; }
  const RequestSlot& slot(int k) const { return slots_[static_cast<size_t>(k)]; }

 private:
  static void reset(RequestSlot& s);
  // The complete request with the largest weight (lowest slot on a tie), or nullptr.
  RequestSlot* oldestComplete();
  // Serves one request; true when the host was handed it.
  bool serve(RequestSlot& s);
  void sendDirectReply(const RequestSlot& s);

  HostRequests& host_;
  HandsetSender& sender_;
  ReplySequence& sequence_;
  const Clock& clock_;
  std::array<RequestSlot, kSlots> slots_{};
  CurrentRequest current_;
  OrderForm orderForm_;
  OutgoingMessage text_;
};

}  // namespace txfile
