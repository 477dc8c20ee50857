#pragma once
// The station side of a replay (replay_plan.h), without any I/O of its own: the gateway's bytes
// come in through receive(), time through tick(); what the stations send goes out through
// ReplayIo, and so do the operator's commands. It notes every difference between what the
// gateway sends and what the capture holds, at the level of messages:
//
// - an acknowledgement the site's gateway gave and this one did not, or the other way round;
// - a message of the capture the gateway did not send, one it sent that the capture does not
//   hold, or one whose fields differ (replay_compare.h), or that went through another station;
// - a frame the gateway sent that is not a frame.
//
// Frame numbers and timing are not compared.

#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "common/address.h"
#include "sim/replay_compare.h"
#include "sim/replay_plan.h"
#include "sim/station_frame.h"

namespace txfile::sim {

class ReplayIo {
 public:
  virtual ~ReplayIo() = default;
  // Bytes for the gateway on a station's line (an index into the plan's stations).
  virtual void sendToGateway(int station, std::span<const uint8_t> bytes) = 0;
  // A line for the gateway's operator script.
  virtual void operatorCommand(const std::string& line) = 0;
};

struct ReplayDifference {
  int station = -1;  // the station's number; -1 when none applies
  int handset = -1;  // -1 when unknown
  Address address{};
  std::string message;  // what was compared: "reply (AppID 8, page 1 of 1)", ...
  std::string what;     // "differs", "not sent", ...
  std::vector<FieldDifference> fields;
  // `where` names the capture's packet; otherwise only its time is set, the capture's time at
  // the point the replay had reached.
  bool inCapture = true;
  CaptureRef where;
};

// How long a handset waits for a message of the gateway that came before its own at the site,
// before it goes on without it (a slow host may take up to its 20 s).
inline constexpr double kReplayPatienceSeconds = 25;
// After the capture's end, how long the replay still listens.
inline constexpr double kReplayGraceSeconds = 3;

class StationsReplay {
 public:
  // Plays `plan` with replay time 0 at `start` (the caller's clock, seconds). `plan` must
  // outlive this object.
  StationsReplay(const ReplayPlan& plan, ReplayIo& io, double start);

  void receive(int station, std::span<const uint8_t> bytes, double now);
  // Does what is due by `now`.
  void tick(double now);
  // When tick() next has something to do.
  double nextWake() const;
  // Everything played and listened to; differences() is then complete.
  bool finished() const { return finished_; }
  // Ends the replay early: what the gateway has not sent by now is not sent.
  void stop() { finish(); }
  // In the order of the capture's time.
  const std::vector<ReplayDifference>& differences() const { return differences_; }
  int messagesCompared() const { return messagesCompared_; }
  int acknowledgementsCompared() const { return acknowledgementsCompared_; }

 private:
  struct Outgoing {
    int station = 0;
    std::vector<uint8_t> bytes;
    bool partial = false;
    // A data frame of a handset whose acknowledgement is judged (index into checks_ once sent).
    bool judged = false;
    bool expectAcknowledgement = false;
    Address from{};
    uint8_t seq = 0;
    int handset = -1;
    CaptureRef where;
  };
  struct AcknowledgementCheck {
    int station = 0;
    Address from{};
    uint8_t seq = 0;
    double deadline = 0;
    bool expected = false;
    bool seen = false;
    int handset = -1;
    CaptureRef where;
  };
  struct LabConversation {
    std::vector<bool> matched;  // per captured gateway message
    size_t firstUnmatched = 0;  // all before it are matched
    // The last message of each type the gateway sent here, to tell what it sends again.
    std::map<uint8_t, std::vector<uint8_t>> lastOfType;
    std::vector<std::vector<uint8_t>> sentInstead;
    std::vector<double> arrivedAt;
    size_t step = 0;
    double base = 0;      // when the step before happened, here
    double basePlan = 0;  // ... and in the plan
    double testHoldUntil = 0;  // no test confirmation before this: the run's stop is awaited
  };
  struct LabStation {
    FrameReader reader;
    double holdUntil = 0;  // nothing before this: a partial frame is ageing in the gateway
    // The gateway's data frame last sent here, whose resends are the same message.
    bool any = false;
    Address to{};
    uint8_t seq = 0;
    std::vector<uint8_t> payload;
    int conversation = -1;
    int message = -1;  // the captured message it stands for; -1 for none
    int transmissions = 0;
  };

  void queue(double at, Outgoing o);
  void fromGateway(int station, const Frame& frame, double now);
  void gatewayData(int station, const Frame& frame, double now);
  void gatewayAcknowledged(int station, const Frame& frame);
  // The captured message a new one of the gateway stands for, or -1; `again`: the gateway
  // sends the last of its type again (replay_compare.h).
  int match(int conversation, std::span<const uint8_t> payload, bool again) const;
  // Whether the gateway has sent something here in place of a captured message after `g`.
  bool movedOn(size_t conversation, size_t g) const;
  void advance(size_t conversation, double now);
  void sendMessage(size_t conversation, const HandsetMessage& m, double now);
  void sendDue(double now);
  void judgeAcknowledgements(double now, bool all);
  bool conversationsDone() const;
  void finish();
  double stepAt(const Conversation& c, int step) const;
  double stepDue(size_t conversation) const;
  void differ(ReplayDifference d);
  int stationNumber(int station) const { return plan_.stations[station].stationNumber; }
  double captureEnd(size_t conversation) const;
  bool beforeEnd(size_t conversation, double now) const;
  double listenUntil() const;

  const ReplayPlan& plan_;
  ReplayIo& io_;
  const double start_;
  std::multimap<double, Outgoing> outgoing_;
  size_t copiedNext_ = 0;
  size_t operatorNext_ = 0;
  std::multimap<double, std::string> operatorCommands_;  // the test's stops
  double testHoldUntil_ = 0;
  std::vector<LabStation> stations_;
  std::vector<LabConversation> conversations_;
  std::map<Address, int> byAddress_;
  std::deque<AcknowledgementCheck> checks_;
  std::vector<ReplayDifference> differences_;
  int messagesCompared_ = 0;
  int acknowledgementsCompared_ = 0;
  bool finished_ = false;
};

}  // namespace txfile::sim
