#pragma once
// What became of the request with the host when the host posted, or when its 20-second wait
// ran out: the value the host link returns instead of calling on. Its caller carries a reply
// taken to the handset and, once the wait has ended, starts the next hand-over.

#include <optional>
#include <string>

#include "host/host_reply_file.h"

namespace txfile {

struct HostAnswer {
  enum class Kind {
    kNoReply,     // no reply: the login answer, the table refresh or a number of nothing
    kTaken,       // `reply` answers the request of `exchange`; the wait has ended
    kDropped,     // a reply under `exchange` that answers nothing with the host, for `why`;
                  // the wait goes on. `reply` when it was read: it names another handset
    kUnanswered,  // the 20 s ran out on the request of `exchange` (0: none was with the host);
                  // the wait has ended
  };

  Kind kind = Kind::kNoReply;
  int exchange = 0;  // 1-8: station slot + 1
  std::optional<HostReplyFile> reply;
  std::string why;

  // The host is free again: the next request may go to it.
  bool waitEnded() const { return kind == Kind::kTaken || kind == Kind::kUnanswered; }
  // The station slot of `exchange`.
  int slot() const { return exchange - 1; }
};

}  // namespace txfile
