#pragma once
// Reads each handset message's type, checks the sender against the handset table where the
// type needs it, answers power-on requests itself and hands everything else to its owner.

#include <cstddef>
#include <cstdint>

#include "common/address.h"
#include "common/dispatch_targets.h"
#include "common/handset_sender.h"
#include "common/host_exchange.h"
#include "common/message_dispatch.h"
#include "common/power_on_info.h"
#include "common/wall_clock.h"
#include "protocol/handset_table.h"
#include "protocol/message_text.h"
#include "protocol/reply_pager.h"
#include "protocol/reply_sequence.h"
#include "protocol/request_queue.h"

namespace txfile {

// Handset message types.
inline constexpr uint8_t kPowerOnRequest = 0x50;
inline constexpr uint8_t kCommonRequest = 0x54;
inline constexpr uint8_t kFileStartConfirm = 0x57;
inline constexpr uint8_t kFileTransferConfirm = 0x59;
inline constexpr uint8_t kFileEndConfirm = 0x5B;
inline constexpr uint8_t kTestConfirm = 0x5D;
inline constexpr uint8_t kTestRequest = 0x5E;
inline constexpr uint8_t kAppDataRequest = 0xD2;
inline constexpr uint8_t kLinkTestRequest = 0xD6;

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
  void dispatch(const uint8_t* msg, size_t n, int slot, const Address& from) override;

  // The download and test engines; nullptr restores the default, which ignores them.
  void setDownloadConfirmations(DownloadConfirmations* target);
  void setTestMessages(TestMessages* target);

 private:
  void powerOn(const uint8_t* msg, size_t n, int slot, const Address& from);

  Parts p_;
  DownloadConfirmations ignoredDownloads_;
  TestMessages ignoredTests_;
  DownloadConfirmations* downloads_ = &ignoredDownloads_;
  TestMessages* tests_ = &ignoredTests_;
  MessageText text_;
};

}  // namespace txfile
