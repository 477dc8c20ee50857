/*
 * HostReachability forwards each post and logs only the changes between accepted and refused
 * posts. HandOverWatch wraps the host link: it counts successful hand-overs and turns each answer
 * into a time sample or a warning.
 */
#include "gateway/host_watch.h"

#include <chrono>

#include "common/event_log.h"
#include "common/file_report.h"
#include "protocol/handset_table.h"

namespace txfile {

int HostReachability::post(int64_t lParam) {
  const int error = poster_.post(lParam);
  // refusing_ holds the last post's outcome. A run of failures therefore logs one error, and the
  // first success after it logs one info line.
  if (error != 0 && !refusing_)
    logEvent(EventLevel::kError, "host window " + windowName() +
                                     " takes no posts: " + systemReason(error) +
                                     "; no request reaches the host until it takes them again");
  else if (error == 0 && refusing_)
    logEvent(EventLevel::kInfo, "host window " + windowName() + " takes posts again");
  refusing_ = error != 0;
  return error;
}

bool HandOverWatch::handToHost(int slot, std::span<const uint8_t> file) {
  if (!host_.handToHost(slot, file)) return false;
  ++handed_;
  handedAt_ = clock_.now();
  return true;
}

void HandOverWatch::answered(const HostAnswer& answer, uint8_t handset,
                             const std::string& station) {
  switch (answer.kind) {
    case HostAnswer::Kind::kTaken:
      // The time runs from the latest hand-over, since each one overwrites handedAt_.
      times_.observe(std::chrono::duration<double>(clock_.now() - handedAt_).count());
      return;
    case HostAnswer::Kind::kDropped:
      logEvent(EventLevel::kWarning, "reply R" + std::to_string(answer.exchange) +
                                         ".txt of the host dropped: " + answer.why);
      return;
    case HostAnswer::Kind::kUnanswered:
      // No warning is logged for exchange 0.
      if (answer.exchange != 0)
        logEvent(EventLevel::kWarning, "request of handset " + handsetNumbersText({handset}) +
                                           " through " + station + " unanswered after 20 s");
      return;
    case HostAnswer::Kind::kNoReply:
      return;
  }
}

}  // namespace txfile
