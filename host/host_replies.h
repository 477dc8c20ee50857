#pragma once
// How the host link hands the host's answers on: implemented by the handset protocol.

#include <string>

#include "host/host_reply_file.h"

namespace txfile {

class HostReplies {
 public:
  virtual ~HostReplies() = default;
  // Whether `reply`, come under the exchange number of the request that is with the host,
  // is that request's answer. False, with `why` for the trace, when it cannot be: a login or
  // order reply whose head line names another handset (a late answer to an earlier request).
  virtual bool answersRequest(const HostReplyFile& reply, std::string& why) const = 0;
  // The host answered the request that is with it: send `reply` through station slot `slot`.
  virtual void replyArrived(int slot, const HostReplyFile& reply) = 0;
  // Hand the next complete request to the host if it is free.
  virtual void queueStep() = 0;
};

}  // namespace txfile
