#pragma once
// The handset protocol put together: the dispatcher, the request slots, the reply cache and
// the host replies, sharing one reply sequence number. The station link hands new frames
// straight to dispatcher(), the gateway hands it what the host link returned (hostAnswered()),
// the housekeeping timer ages the request slots (Ageing). User-interface thread only.

#include <cstdint>

#include "common/ageing.h"
#include "common/clock.h"
#include "common/message_boxes.h"
#include "common/wall_clock.h"
#include "host/host_answer.h"
#include "host/host_replies.h"
#include "host/host_requests.h"
#include "host/power_on_info.h"
#include "link/handset_sender.h"
#include "protocol/device_list_view.h"
#include "protocol/dispatch_targets.h"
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
  const Clock& monotonic = steadyClock();  // the request slots' ageing
};

class HandsetProtocol final : public HostReplies, public Ageing {
 public:
  // Everything in `parts` must outlive this object. Registers the handset table's "handset
  // added" listeners (the device list row, then the request slot's owner), so construct it
  // before the handset list is loaded and register no other device-list listener.
  explicit HandsetProtocol(const HandsetProtocolParts& parts);
  HandsetProtocol(const HandsetProtocol&) = delete;
  HandsetProtocol& operator=(const HandsetProtocol&) = delete;

  // Where the station link hands each new data frame.
  MessageDispatcher& dispatcher() { return dispatcher_; }

  bool answersRequest(const HostReplyFile& reply, std::string& why) const override {
    return hostReply_.answers(reply, why);
  }
  // What the host link returned for a message of the host or the end of its wait, carried on
  // in this order: a reply taken goes to its handset (the current request is still its
  // request); once the wait has ended the next complete request goes to the host; then the
  // power-on notices that waited for the host are written (HostRequests::writeWaitingNotices).
  void hostAnswered(const HostAnswer& answer);
  // The host answered the request that is with it: send `reply` through station slot `slot`.
  void replyArrived(int slot, const HostReplyFile& reply) { hostReply_.send(slot, reply); }
  // Hand the next complete request to the host if it is free.
  void queueStep() { requests_.queueStep(); }
  // The request slots' ageing.
  TimePoint nextAgeing() const override { return requests_.nextAgeing(); }
  void age(TimePoint now) override { requests_.age(now); }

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
  HostRequests& host_;
  ReplySequence sequence_;
  RequestQueue requests_;
  ReplyPager pager_;
  HostReply hostReply_;
  MessageDispatcher dispatcher_;
};

}  // namespace txfile
