#pragma once
// The handset protocol put together: the dispatcher, the request slots, the reply cache and
// the host replies, sharing one reply sequence number. The receive framer calls dispatch(),
// the host link calls sendHostReply() and queueStep(), the housekeeping tick calls
// housekeepingTick(). User-interface thread only.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/device_list_view.h"
#include "common/dispatch_targets.h"
#include "common/handset_sender.h"
#include "common/host_exchange.h"
#include "common/message_boxes.h"
#include "common/message_dispatch.h"
#include "common/power_on_info.h"
#include "common/wall_clock.h"
#include "protocol/handset_table.h"
#include "protocol/host_reply.h"
#include "protocol/message_dispatcher.h"
#include "protocol/reply_pager.h"
#include "protocol/reply_sequence.h"
#include "protocol/request_queue.h"

namespace txfile {

struct HandsetProtocolParts {
  HandsetTable& handsets;
  HandsetSender& sender;
  HostRequests& host;  // only used once a frame or a reply arrives
  PowerOnInfo& powerOn;
  const WallClock& clock;
  MessageBoxes& boxes;
  DeviceListView& deviceList;
};

class HandsetProtocol final : public MessageDispatch, public HostReplies {
 public:
  // Everything in `parts` must outlive this object. Registers the handset table's "handset
  // added" listeners (the device list row, then the request slot's owner), so construct it
  // before the handset list is loaded and register no other device-list listener.
  explicit HandsetProtocol(const HandsetProtocolParts& parts);
  HandsetProtocol(const HandsetProtocol&) = delete;
  HandsetProtocol& operator=(const HandsetProtocol&) = delete;

  void dispatch(const uint8_t* msg, size_t n, int slot, const Address& from) override {
    dispatcher_.dispatch(msg, n, slot, from);
  }
  void sendHostReply(int slot, const std::string& replyPath) override {
    hostReply_.send(slot, replyPath);
  }
  void queueStep() override { requests_.queueStep(); }
  // The request slots' share of the housekeeping tick.
  void housekeepingTick() { requests_.ageSweep(); }

  void setDownloadConfirmations(DownloadConfirmations* target) {
    dispatcher_.setDownloadConfirmations(target);
  }
  void setTestMessages(TestMessages* target) { dispatcher_.setTestMessages(target); }

  // The test engine numbers its frames and answers with this counter too.
  ReplySequence& replySequence() { return sequence_; }
  const RequestQueue& requests() const { return requests_; }
  const ReplyPager& pager() const { return pager_; }
  const HostReply& hostReply() const { return hostReply_; }

 private:
  ReplySequence sequence_;
  RequestQueue requests_;
  ReplyPager pager_;
  HostReply hostReply_;
  MessageDispatcher dispatcher_;
};

}  // namespace txfile
