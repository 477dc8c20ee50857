#pragma once
// How the host link asks whether a reply is the answer it waits for: implemented by the
// handset protocol. What became of the reply the host link returns (HostAnswer).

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
};

}  // namespace txfile
