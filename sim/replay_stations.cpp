/*
 * Plays the handsets' side of a capture against a live gateway and records where the gateway
 * differs from the site's. receive() parses the gateway's bytes per station, matches each data
 * frame to a captured gateway message and schedules the handset's acknowledgement; tick() runs the
 * operator's commands, moves each conversation through its steps, sends what is due through
 * ReplayIo and judges the gateway's acknowledgements. Steps follow the replay's own pace: each is
 * due at its capture time after start_, or later if the step before ran late (base and basePlan),
 * so a slow gateway pushes the handset's next messages back. The caller should call tick() again
 * by nextWake(); finish() reports every captured message that never came and sorts the
 * differences.
 */
#include "sim/replay_stations.h"

#include <algorithm>
#include <limits>

#include "sim/handset_message.h"

namespace txfile::sim {
namespace {

// Stands for no time: an empty source compares later than any real one in sendDue, and nextWake
// returns it once finished.
constexpr double kNever = std::numeric_limits<double>::max();
// The gateway drops a partial frame after a second without bytes; a little more for its tick.
constexpr double kPartialFrameHold = 1.2;
// The gateway acknowledges at once; one that has not come by then will not come.
constexpr double kAcknowledgementWait = 1.0;
// A handset acknowledges within this, however long its acknowledgement took at the site, so
// that it never crosses the gateway's next resend.
constexpr double kLongestAcknowledgementDelay = 0.1;
// The operator's stop of the test, and the wait for it before test frames are confirmed again.
// Both well below the 3 s the gateway waits for a test confirmation before it moves on by itself.
constexpr double kTestStopDelay = 0.1;
constexpr double kTestStopHold = 0.5;
// A handset that has had its last test frame waits for the run's last frame (the gateway's 3 s
// for each handset still before it) at most this long.
constexpr double kTestStopLongestWait = kReplayPatienceSeconds;

// What the handset's confirmation echoes of the request it answers, taken from what the
// gateway sent in the replay: frame total and number, and a download's table code.
std::vector<uint8_t> echoed(std::vector<uint8_t> confirmation, std::span<const uint8_t> request) {
  // A confirmation or request too short for a header keeps the captured bytes.
  if (confirmation.size() < kHeadBytes || request.size() < kHeadBytes) return confirmation;
  // Bytes 2 to 5 of what the gateway sent replace the captured ones for both kinds of
  // confirmation; byte 7 only for a download's.
  if (confirmation[0] == kFileTransferCnf || confirmation[0] == kTestCnf)
    std::copy(request.begin() + 2, request.begin() + 6, confirmation.begin() + 2);
  if (confirmation[0] == kFileTransferCnf && confirmation.size() > 7 && request.size() > 7)
    confirmation[7] = request[7];
  return confirmation;
}

}  // namespace

// One LabConversation per planned conversation, with its per-message vectors sized to fromGateway.
// base starts at start, so the first steps fall due at their capture times after start. If two
// conversations shared an address, byAddress_ keeps the later one.
StationsReplay::StationsReplay(const ReplayPlan& plan, ReplayIo& io, double start)
    : plan_(plan), io_(io), start_(start), stations_(plan.stations.size()) {
  for (size_t i = 0; i < plan.conversations.size(); ++i) {
    const Conversation& c = plan.conversations[i];
    LabConversation l;
    l.matched.assign(c.fromGateway.size(), false);
    l.sentInstead.resize(c.fromGateway.size());
    l.arrivedAt.assign(c.fromGateway.size(), 0);
    l.base = start;
    conversations_.push_back(std::move(l));
    byAddress_[c.address] = static_cast<int>(i);
  }
}

void StationsReplay::differ(ReplayDifference d) {
  differences_.push_back(std::move(d));
}

// Decodes a step: 0 and up index fromGateway, and -1 - i indexes toGateway, so -1 is toGateway[0]
// and -3 is toGateway[2].
double StationsReplay::stepAt(const Conversation& c, int step) const {
  return step >= 0 ? c.fromGateway[static_cast<size_t>(step)].at
                   : c.toGateway[static_cast<size_t>(-1 - step)].at;
}

void StationsReplay::queue(double at, Outgoing o) {
  outgoing_.emplace(at, std::move(o));
}

// Bytes for a station out of range, or after finish, are ignored. Each station has its own reader,
// so a frame split across calls is completed on a later one. tick runs after every call so that
// replies are queued without waiting for the next wake.
void StationsReplay::receive(int station, std::span<const uint8_t> bytes, double now) {
  if (finished_ || station < 0 || station >= static_cast<int>(stations_.size())) return;
  LabStation& s = stations_[station];
  for (uint8_t b : bytes) {
    switch (s.reader.feed(b)) {
      case FrameReader::Step::kMore:
        break;
      case FrameReader::Step::kFrame:
        fromGateway(station, s.reader.frame(), now);
        break;
      case FrameReader::Step::kDropped: {
        ReplayDifference d;
        d.station = stationNumber(station);
        d.message = "frame";
        d.what = "not a frame: " + s.reader.dropReason();
        d.inCapture = false;
        d.where.timeNs = captureTimeAt(plan_, now - start_);
        differ(std::move(d));
        break;
      }
    }
  }
  tick(now);
}

void StationsReplay::fromGateway(int station, const Frame& f, double now) {
  // Frames of any other kind are ignored.
  if (f.kind == kKindData)
    gatewayData(station, f, now);
  else if (f.kind == kKindAck)
    gatewayAcknowledged(station, f);
}

// Searches from the first unmatched captured message, skipping matched ones and those whose again
// flag differs. A timer repeat must equal a captured repeat exactly. Otherwise the first samePlace
// candidate wins and the first sameType one is kept as a fallback: if candidates 0 and 1 are both
// of the same type but only 1 is samePlace, 1 is returned; if neither is, 0; if none is of the
// same type, -1.
int StationsReplay::match(int ci, std::span<const uint8_t> payload, bool again) const {
  const Conversation& c = plan_.conversations[static_cast<size_t>(ci)];
  const LabConversation& l = conversations_[static_cast<size_t>(ci)];
  int sameType = -1;
  for (size_t g = l.firstUnmatched; g < c.fromGateway.size(); ++g) {
    const GatewayMessage& captured = c.fromGateway[g];
    if (l.matched[g] || captured.again != again) continue;
    if (again) {
      if (sameMessage(captured.payload, payload)) return static_cast<int>(g);
      continue;
    }
    if (samePlace(captured.payload, payload)) return static_cast<int>(g);
    if (sameType < 0 && ::txfile::sim::sameType(captured.payload, payload))
      sameType = static_cast<int>(g);
  }
  return sameType;
}

// True when a captured message after g is already matched, so the gateway has gone past g.
bool StationsReplay::movedOn(size_t ci, size_t g) const {
  const std::vector<bool>& matched = conversations_[ci].matched;
  return std::find(matched.begin() + static_cast<std::ptrdiff_t>(g) + 1, matched.end(), true) !=
         matched.end();
}

// The capture's end as it falls for a handset here, after its last step.
double StationsReplay::captureEnd(size_t ci) const {
  const LabConversation& l = conversations_[ci];
  // E.g. start_ 10, end 100, and a last step planned at 90 that ran at base 115: max(110, 115 +
  // 10) = 125.
  return std::max(start_ + plan_.end, l.base + (plan_.end - l.basePlan));
}

// Whether the capture would have held what the gateway sends a handset now.
bool StationsReplay::beforeEnd(size_t ci, double now) const {
  // A conversation with steps left always counts as within the capture.
  return conversations_[ci].step < plan_.conversations[ci].steps.size() ||
         now <= captureEnd(ci) + kReplayGraceSeconds;
}

// The latest end over all conversations plus the grace time; finishing waits for it.
double StationsReplay::listenUntil() const {
  double until = start_ + plan_.end;
  for (size_t i = 0; i < conversations_.size(); ++i) until = std::max(until, captureEnd(i));
  return until + kReplayGraceSeconds;
}

void StationsReplay::gatewayData(int station, const Frame& f, double now) {
  LabStation& s = stations_[station];
  // A frame equal to the station's last in destination, sequence and payload is a resend: it is
  // neither matched nor reported again, and only raises the transmission count that decides when
  // the handset acknowledges.
  const bool resend = s.any && s.to == f.dst && s.seq == f.seq && s.payload == f.payload;
  if (!resend) {
    s.any = true;
    s.to = f.dst;
    s.seq = f.seq;
    s.payload = f.payload;
    s.transmissions = 0;
    s.message = -1;
    const auto known = byAddress_.find(f.dst);
    s.conversation = known == byAddress_.end() ? -1 : known->second;
    const int handset = s.conversation >= 0
                            ? plan_.conversations[static_cast<size_t>(s.conversation)].handset
                            : (f.payload.size() >= kHeadBytes ? f.payload[6] : -1);
    ReplayDifference d;
    d.station = stationNumber(station);
    d.handset = handset;
    d.address = f.dst;
    d.message = gatewayMessageTitle(f.payload);
    bool again = false;
    // For types sent again on a timer, a copy of the last message of that type in this
    // conversation (keyed by the first byte) is flagged again: it matches only captured repeats
    // and, unmatched, is not reported.
    if (s.conversation >= 0 && isSentAgainOnATimer(f.payload)) {
      std::vector<uint8_t>& last =
          conversations_[static_cast<size_t>(s.conversation)].lastOfType[f.payload[0]];
      again = sameMessage(last, f.payload);
      last = f.payload;
    }
    const int g = s.conversation >= 0 ? match(s.conversation, f.payload, again) : -1;
    if (g >= 0) {
      const auto ci = static_cast<size_t>(s.conversation);
      const GatewayMessage& captured = plan_.conversations[ci].fromGateway[static_cast<size_t>(g)];
      LabConversation& l = conversations_[ci];
      l.matched[static_cast<size_t>(g)] = true;
      while (l.firstUnmatched < l.matched.size() && l.matched[l.firstUnmatched]) ++l.firstUnmatched;
      // Kept for echoed() when the handset confirms this message, and for advance() to rebase the
      // conversation on its arrival.
      l.sentInstead[static_cast<size_t>(g)] = f.payload;
      l.arrivedAt[static_cast<size_t>(g)] = now;
      s.message = g;
      ++messagesCompared_;
      d.message = gatewayMessageTitle(captured.payload);
      d.fields = compareGatewayMessages(captured.payload, f.payload);
      if (captured.station != station)
        d.fields.push_back({"station", std::to_string(stationNumber(captured.station)),
                            std::to_string(stationNumber(station))});
      d.where = captured.where;
      if (!d.fields.empty()) {
        d.what = "differs";
        differ(std::move(d));
      }
      // When g is some handset's last test frame of a run, that handset's confirmations wait up to
      // kTestStopLongestWait. When g is the run's last frame, the stop commands are queued and
      // every handset of the run is held until testHoldUntil_, which replaces any longer hold set
      // just before.
      for (const TestStop& stop : plan_.testStops) {
        for (const auto& [conversation, message] : stop.lastOfEach)
          if (conversation == ci && message == static_cast<size_t>(g))
            l.testHoldUntil = now + kTestStopLongestWait;
        if (stop.conversation != ci || stop.message != static_cast<size_t>(g)) continue;
        operatorCommands_.emplace(now + kTestStopDelay, "page 测试");
        operatorCommands_.emplace(now + kTestStopDelay, "click 停止测试");
        testHoldUntil_ = now + kTestStopDelay + kTestStopHold;
        for (const auto& [conversation, message] : stop.lastOfEach)
          conversations_[conversation].testHoldUntil = testHoldUntil_;
      }
    } else if (!again &&
               (s.conversation < 0 || beforeEnd(static_cast<size_t>(s.conversation), now))) {
      d.what = s.conversation < 0 ? "sent to an address the capture does not hold"
                                  : "not in the capture";
      d.inCapture = false;
      d.where.timeNs = captureTimeAt(plan_, now - start_);
      differ(std::move(d));
    }
  }
  ++s.transmissions;
  if (s.conversation < 0) return;  // nobody there to hear it
  const Conversation& c = plan_.conversations[static_cast<size_t>(s.conversation)];
  // As the capture's handset did: from the transmission it first acknowledged at the site on;
  // a message the capture does not hold is heard at once.
  int from = 1;
  double delay = 0;
  if (s.message >= 0) {
    const GatewayMessage& captured = c.fromGateway[static_cast<size_t>(s.message)];
    from = captured.acknowledgedFrom;
    delay = std::min(captured.acknowledgementDelay, kLongestAcknowledgementDelay);
  }
  // E.g. if the site's handset first acknowledged the second transmission, the first goes
  // unanswered and the second is acknowledged at most 0.1 s later; acknowledgedFrom 0 means never.
  if (from == 0 || s.transmissions < from) return;
  Outgoing ack;
  ack.station = station;
  ack.bytes = encodeFrame({kKindAck, f.seq, kOwnAddress, c.address, {}});
  queue(now + delay, std::move(ack));
}

// Checks are kept in send order, so the oldest unseen one with this station, address and sequence
// is marked; an acknowledgement that matches none is ignored.
void StationsReplay::gatewayAcknowledged(int station, const Frame& f) {
  for (AcknowledgementCheck& check : checks_) {
    if (check.station == station && check.from == f.dst && check.seq == f.seq && !check.seen) {
      check.seen = true;
      return;
    }
  }
}

// One payload is built for all transmissions and each is queued at its own offset. A confirmation
// echoes what the gateway sent in this replay, so it is sent only after that message matched.
void StationsReplay::sendMessage(size_t ci, const HandsetMessage& m, double now) {
  const Conversation& c = plan_.conversations[ci];
  std::vector<uint8_t> payload = m.payload;
  if (m.answers >= 0)
    payload =
        echoed(std::move(payload), conversations_[ci].sentInstead[static_cast<size_t>(m.answers)]);
  const std::vector<uint8_t> bytes =
      encodeFrame({kKindData, m.seq, kOwnAddress, c.address, payload});
  for (const Transmission& t : m.transmissions) {
    Outgoing o;
    o.station = t.station;
    o.bytes = bytes;
    o.judged = t.judged;
    o.expectAcknowledgement = t.acknowledged;
    o.from = c.address;
    o.seq = m.seq;
    o.handset = c.handset;
    o.where = t.where;
    queue(now + t.offset, std::move(o));
  }
}

// As at the site after the step before, and not before the site's time.
double StationsReplay::stepDue(size_t ci) const {
  const Conversation& c = plan_.conversations[ci];
  const LabConversation& l = conversations_[ci];
  const int step = c.steps[l.step];
  const double planAt = stepAt(c, step);
  // E.g. start_ 10 and a step planned at 40, after a step planned at 30 that ran at base 55:
  // max(50, 55 + 10) = 65. A test confirmation also waits for any test hold.
  double due = std::max(start_ + planAt, l.base + (planAt - l.basePlan));
  if (step < 0) {
    const std::vector<uint8_t>& p = c.toGateway[static_cast<size_t>(-1 - step)].payload;
    if (!p.empty() && p[0] == kTestCnf) due = std::max({due, testHoldUntil_, l.testHoldUntil});
  }
  return due;
}

// Steps run strictly in order. A gateway step ends at the message's arrival, or is skipped when it
// is an unmatched timer repeat that the gateway has gone past, or is given up after the patience
// time; otherwise the loop stops and waits. A handset step waits until it is due.
void StationsReplay::advance(size_t ci, double now) {
  const Conversation& c = plan_.conversations[ci];
  LabConversation& l = conversations_[ci];
  while (l.step < c.steps.size()) {
    const int step = c.steps[l.step];
    const double planAt = stepAt(c, step);
    const double due = stepDue(ci);
    if (step >= 0) {
      const auto g = static_cast<size_t>(step);
      if (l.matched[g]) {
        l.base = std::max(l.base, l.arrivedAt[g]);
      } else if (c.fromGateway[g].again && movedOn(ci, g)) {
        l.base = std::max(l.base, std::min(now, due));  // sent as often as the timer had it here
      } else if (now >= due + kReplayPatienceSeconds) {
        l.base = now;  // not sent (yet): noted at the end if it never comes
      } else {
        return;
      }
    } else {
      const HandsetMessage& m = c.toGateway[static_cast<size_t>(-1 - step)];
      if (now < due) return;
      // A confirmation of something the gateway never sent here is not sent either.
      if (m.answers < 0 || l.matched[static_cast<size_t>(m.answers)]) sendMessage(ci, m, now);
      l.base = now;
    }
    l.basePlan = planAt;
    ++l.step;
  }
}

// Merges the copied bytes and the built messages by time, and ties go to the copied bytes.
// Anything due on a station held after a partial frame is put back in outgoing_ at the hold's end,
// copied bytes included.
void StationsReplay::sendDue(double now) {
  for (;;) {
    // The copied bytes and the messages built here, earliest first.
    double nextCopied =
        copiedNext_ < plan_.copied.size() ? start_ + plan_.copied[copiedNext_].at : kNever;
    double nextBuilt = outgoing_.empty() ? kNever : outgoing_.begin()->first;
    if (std::min(nextCopied, nextBuilt) > now) return;
    Outgoing o;
    if (nextCopied <= nextBuilt) {
      const CopiedBytes& c = plan_.copied[copiedNext_++];
      o.station = c.station;
      o.bytes = c.bytes;
      o.partial = c.partial;
    } else {
      o = std::move(outgoing_.begin()->second);
      outgoing_.erase(outgoing_.begin());
    }
    LabStation& s = stations_[o.station];
    if (s.holdUntil > now) {
      const double later = s.holdUntil;
      queue(later, std::move(o));
      continue;
    }
    io_.sendToGateway(o.station, o.bytes);
    if (o.partial) s.holdUntil = now + kPartialFrameHold;
    if (o.judged)
      checks_.push_back({o.station, o.from, o.seq, now + kAcknowledgementWait,
                         o.expectAcknowledgement, false, o.handset, o.where});
  }
}

// Every check waits the same time and they are pushed in send order, so deadlines rise from front
// to back and the loop can stop at the first one not yet due; all drains every check. Only a
// mismatch between seen and expected is reported.
void StationsReplay::judgeAcknowledgements(double now, bool all) {
  while (!checks_.empty() && (all || checks_.front().deadline <= now)) {
    const AcknowledgementCheck c = checks_.front();
    checks_.pop_front();
    ++acknowledgementsCompared_;
    if (c.seen == c.expected) continue;
    ReplayDifference d;
    d.station = stationNumber(c.station);
    d.handset = c.handset;
    d.address = c.from;
    d.message = "acknowledgement of frame " + std::to_string(c.seq);
    d.what = c.expected ? "not sent" : "sent, where the capture's gateway sent none";
    d.where = c.where;
    differ(std::move(d));
  }
}

bool StationsReplay::conversationsDone() const {
  for (size_t i = 0; i < conversations_.size(); ++i)
    if (conversations_[i].step < plan_.conversations[i].steps.size()) return false;
  return true;
}

// The order matters: the plan's operator steps, then the commands queued at test stops, then
// advance() (which may queue sends), then sendDue() to send them in this same tick, then the
// acknowledgement checks. finish() waits until every source is drained and the listening time has
// passed.
void StationsReplay::tick(double now) {
  if (finished_) return;
  for (; operatorNext_ < plan_.operatorSteps.size() &&
         start_ + plan_.operatorSteps[operatorNext_].at <= now;
       ++operatorNext_)
    for (const std::string& command : plan_.operatorSteps[operatorNext_].commands)
      io_.operatorCommand(command);
  while (!operatorCommands_.empty() && operatorCommands_.begin()->first <= now) {
    io_.operatorCommand(operatorCommands_.begin()->second);
    operatorCommands_.erase(operatorCommands_.begin());
  }
  for (size_t i = 0; i < conversations_.size(); ++i) advance(i, now);
  sendDue(now);
  judgeAcknowledgements(now, false);
  if (conversationsDone() && now >= listenUntil() && outgoing_.empty() &&
      copiedNext_ == plan_.copied.size() && checks_.empty() &&
      operatorNext_ == plan_.operatorSteps.size() && operatorCommands_.empty())
    finish();
}

// Runs once: the remaining checks are judged, and each captured message never matched is reported
// as not sent, except timer repeats, whose count may differ.
void StationsReplay::finish() {
  if (finished_) return;
  finished_ = true;
  judgeAcknowledgements(0, true);
  for (size_t ci = 0; ci < conversations_.size(); ++ci) {
    const Conversation& c = plan_.conversations[ci];
    for (size_t g = 0; g < c.fromGateway.size(); ++g) {
      if (conversations_[ci].matched[g] || c.fromGateway[g].again) continue;
      ReplayDifference d;
      d.station = stationNumber(c.fromGateway[g].station);
      d.handset = c.handset;
      d.address = c.address;
      d.message = gatewayMessageTitle(c.fromGateway[g].payload);
      d.what = "not sent";
      d.where = c.fromGateway[g].where;
      differ(std::move(d));
    }
  }
  // In the capture's order; what it does not hold after the rest.
  std::stable_sort(differences_.begin(), differences_.end(),
                   [](const ReplayDifference& a, const ReplayDifference& b) {
                     // Differences the capture holds come first; stable_sort keeps the order of
                     // those with equal times.
                     if (a.inCapture != b.inCapture) return a.inCapture;
                     return a.where.timeNs < b.where.timeNs;
                   });
}

// The earliest of every pending source. listenUntil counts only once all conversations are done,
// and a gateway step wakes at the end of its patience time.
double StationsReplay::nextWake() const {
  if (finished_) return kNever;
  double wake = conversationsDone() ? listenUntil() : kNever;
  if (copiedNext_ < plan_.copied.size())
    wake = std::min(wake, start_ + plan_.copied[copiedNext_].at);
  if (!outgoing_.empty()) wake = std::min(wake, outgoing_.begin()->first);
  if (operatorNext_ < plan_.operatorSteps.size())
    wake = std::min(wake, start_ + plan_.operatorSteps[operatorNext_].at);
  if (!operatorCommands_.empty()) wake = std::min(wake, operatorCommands_.begin()->first);
  if (!checks_.empty()) wake = std::min(wake, checks_.front().deadline);
  for (size_t i = 0; i < conversations_.size(); ++i) {
    const Conversation& c = plan_.conversations[i];
    const LabConversation& l = conversations_[i];
    if (l.step >= c.steps.size()) continue;
    // A message of the gateway is waited for (receive() goes on when it comes).
    wake = std::min(wake, stepDue(i) + (c.steps[l.step] >= 0 ? kReplayPatienceSeconds : 0));
  }
  return wake;
}

}  // namespace txfile::sim
