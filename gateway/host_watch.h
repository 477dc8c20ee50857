#pragma once
// What the gateway watches of its exchange with the host, for the event log and the metrics,
// without changing it:
// - HostReachability sits between the host link and the poster of 0x500, and says in the event
//   log when the host's window stops taking posts (gone, or refusing them) and when it takes
//   one again: once each, however many posts fail meanwhile.
// - HandOverWatch sits between the handset protocol and the host link: it counts the requests
//   handed over and times the host's answers, and says in the event log what became of a
//   request the host let go unanswered and of a reply that was dropped, naming the handset and
//   the station, never what the request or the reply held.
// User-interface thread.

#include <cstdint>
#include <span>
#include <string>

#include "common/clock.h"
#include "gateway/metrics_text.h"
#include "host/host_answer.h"
#include "host/host_poster.h"
#include "host/host_requests.h"

namespace txfile {

class HostReachability final : public HostPoster {
 public:
  // `poster` must outlive this object.
  explicit HostReachability(HostPoster& poster) : poster_(poster) {}
  int post(int64_t lParam) override;
  std::string windowName() const override { return poster_.windowName(); }

 private:
  HostPoster& poster_;
  bool refusing_ = false;
};

class HandOverWatch final : public HostRequests {
 public:
  // Both must outlive this object.
  HandOverWatch(HostRequests& host, const Clock& clock) : host_(host), clock_(clock) {}

  bool hostBusy() const override { return host_.hostBusy(); }
  bool handToHost(int slot, std::span<const uint8_t> file) override;
  void writePowerOnNotice(int slot, uint8_t handset) override {
    host_.writePowerOnNotice(slot, handset);
  }
  void writeWaitingNotices() override { host_.writeWaitingNotices(); }

  // What the host link returned, before it is carried on: `handset` is the handset whose
  // request is with the host, `station` the station of the answer's exchange as the event log
  // names it (stationEventName).
  void answered(const HostAnswer& answer, uint8_t handset, const std::string& station);

  uint64_t requestsHanded() const { return handed_; }
  const AnswerTimes& answerTimes() const { return times_; }

 private:
  HostRequests& host_;
  const Clock& clock_;
  uint64_t handed_ = 0;
  TimePoint handedAt_{};
  AnswerTimes times_;
};

}  // namespace txfile
