#pragma once
// Carries the host's reply to the handset whose request was with the host, then acts on
// the replies the gateway itself understands: a login reply updates the device list, an
// order reply decides whether the order's identifier stays remembered.

#include <cstdint>
#include <string>

#include "common/message_boxes.h"
#include "host/host_reply_file.h"
#include "link/handset_sender.h"
#include "protocol/device_list_view.h"
#include "protocol/outgoing_message.h"
#include "protocol/reply_pager.h"
#include "protocol/reply_sequence.h"
#include "protocol/request_queue.h"

namespace txfile {

class HostReply {
 public:
  // All must outlive this object.
  HostReply(ReplyPager& pager, RequestQueue& requests, HandsetSender& sender,
            ReplySequence& sequence, MessageBoxes& boxes, DeviceListView& deviceList);
  HostReply(const HostReply&) = delete;
  HostReply& operator=(const HostReply&) = delete;

  // Sends `reply` as the answer to the current request, through station slot `stationSlot`.
  // A reply file that could not be read shows its box (ProtocolFileFailure::kReplyUnread) once
  // when the request needs its text (a page) or its head and status lines (a login or an
  // order); the handset is answered all the same.
  void send(int stationSlot, const HostReplyFile& reply);

  // Whether `reply` can be the answer to the current request. A reply whose head line names a
  // handset (at least 8 characters, the last three decimal digits) is the answer only when
  // that handset is the request's: for a login or an order, whose replies carry their handset,
  // and for any reply of those kinds ("DL", "DC"). Such a reply naming another handset is a
  // late answer to an earlier request: false, with `why` for the trace. Any other reply, one
  // that cannot be read included, is taken, as replies carry nothing else to tell.
  bool answers(const HostReplyFile& reply, std::string& why) const;

  // Total pages of the last reply cut into pages; carried by replies that cut none (PageID 0).
  uint8_t lastTotalPages() const { return lastTotalPages_; }

 private:
  void loginStep(const HostReplyFile& reply);
  void orderStep(const HostReplyFile& reply);

  ReplyPager& pager_;
  RequestQueue& requests_;
  HandsetSender& sender_;
  ReplySequence& sequence_;
  MessageBoxes& boxes_;
  DeviceListView& deviceList_;
  uint8_t lastTotalPages_ = 0;
  OutgoingMessage text_;
};

}  // namespace txfile
