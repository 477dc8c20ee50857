#pragma once
// Carries the host's reply to the handset whose request was with the host, then acts on
// the replies the gateway itself understands: a login reply updates the device list, an
// order reply decides whether the order's identifier stays remembered.

#include <cstdint>
#include <string>

#include "common/device_list_view.h"
#include "common/handset_sender.h"
#include "common/message_boxes.h"
#include "protocol/message_text.h"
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

  // Sends the reply file at `path` as the answer to the current request, through station
  // slot `stationSlot`.
  void send(int stationSlot, const std::string& path);

  // Total pages of the last reply file read; carried by replies that read none (PageID 0).
  uint8_t lastTotalPages() const { return lastTotalPages_; }

 private:
  void loginStep(const std::string& path);
  void orderStep(const std::string& path);

  ReplyPager& pager_;
  RequestQueue& requests_;
  HandsetSender& sender_;
  ReplySequence& sequence_;
  MessageBoxes& boxes_;
  DeviceListView& deviceList_;
  uint8_t lastTotalPages_ = 0;
  MessageText text_;
};

}  // namespace txfile
