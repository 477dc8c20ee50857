#pragma once
// Reads each handset message's type, checks the sender against the handset table where the
// type needs it, answers power-on requests itself and hands everything else to its owner.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/address.h"
#include "common/wall_clock.h"
#include "host/host_requests.h"
#include "host/power_on_info.h"
#include "link/handset_sender.h"
#include "link/message_dispatch.h"
#include "protocol/dispatch_targets.h"
#include "protocol/handset_message.h"
#include "protocol/handset_table.h"
#include "protocol/reply_pager.h"
#include "protocol/reply_sequence.h"
#include "protocol/request_queue.h"

namespace txfile {

class MessageDispatcher final : public MessageDispatch {
 public:
  static constexpr size_t kPowerOnReplySize = 48;

  struct Parts {
    HandsetTable& handsets;
    RequestQueue& requests;
    ReplyPager& pager;
    HandsetSender& sender;
    HostRequests& host;
    PowerOnInfo& powerOn;
    const WallClock& clock;
    ReplySequence& sequence;
  };
  // Everything in `parts` must outlive the dispatcher.
  explicit MessageDispatcher(const Parts& parts);
  MessageDispatcher(const MessageDispatcher&) = delete;
  MessageDispatcher& operator=(const MessageDispatcher&) = delete;

  // Fields beyond the end of a short message read as 0.
  void dispatch(std::span<const uint8_t> message, int slot, const Address& from) override;

  // The download and test engines; nullptr restores the default, which ignores them.
  void setDownloadConfirmations(DownloadConfirmations* target);
  void setTestMessages(TestMessages* target);

 private:
  void powerOn(std::span<const uint8_t> msg, int slot, const Address& from);

  Parts p_;
  DownloadConfirmations ignoredDownloads_;
  TestMessages ignoredTests_;
  DownloadConfirmations* downloads_ = &ignoredDownloads_;
  TestMessages* tests_ = &ignoredTests_;
};

}  // namespace txfile
