#pragma once
// Carries the host's reply to the handset whose request was with the host, then acts on
// the replies the gateway itself understands: a login reply updates the device list, an
// order reply decides whether the order's identifier stays remembered.

#include <cstdint>
#include <optional>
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

// How the gateway reads a reply's head and status lines; HostReply acts on these, and a tool
// that judges a host's replies reads them the same way.

// Whether `reply` can be the answer to a request of `appId` from `handset`. A reply whose head
// line names a handset (at least 8 characters, the last three decimal digits) is the answer
// only when that handset is the request's: for a login or an order, whose replies carry their
// handset, and for any reply of those kinds ("DL", "DC"). Such a reply naming another handset
// is a late answer to an earlier request: false, with `why`. Any other reply, one that cannot
// be read included, is taken, as replies carry nothing else to tell.
bool replyAnswersRequest(const HostReplyFile& reply, uint8_t appId, uint8_t handset,
                         std::string& why);

// What a login reply shows in the device list: the handset's row, on with the waiter's name
// (the status line from its third byte, decoded from GBK) when the status line has at least
// 3 bytes and a digit 1-9 first, else off with a single space as the name.
struct LoginRow {
  uint8_t handset = 0;
  bool on = false;
  std::string waiterUtf8;
};
// nullopt, with `why` completing "its head line ...", when the head line is not "DL" with a
// handset number: the handset shows the reply, but the device list cannot follow it.
std::optional<LoginRow> loginReplyRow(const HostReplyFile& reply, std::string* why = nullptr);

// Whether an order reply makes the gateway forget the handset's remembered order identifier:
// a "DC" reply naming a handset whose status line does not begin with "1" (the host did not
// take the order). Any other reply leaves the identifier remembered.
bool orderReplyForgetsOrder(const HostReplyFile& reply);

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

  // Whether `reply` can be the answer to the current request (replyAnswersRequest).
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
