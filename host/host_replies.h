#pragma once
// How the host link hands the host's answers on: implemented by the handset protocol.

#include "host/host_reply_file.h"

namespace txfile {

class HostReplies {
 public:
  virtual ~HostReplies() = default;
  // The host answered the request that is with it: send `reply` through station slot `slot`.
  virtual void replyArrived(int slot, const HostReplyFile& reply) = 0;
  // Hand the next complete request to the host if it is free.
  virtual void queueStep() = 0;
};

}  // namespace txfile
