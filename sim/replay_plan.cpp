/*
 * Turns a capture into a ReplayPlan. It walks the packets in time order and gives each a replay
 * time. Radio frames are sorted into one conversation per handset address. Handset messages record
 * each transmission and whether the gateway acknowledged it. Gateway messages record after how
 * many sends the handset acknowledged. Inbound bytes that are not data or acknowledgements for the
 * gateway are copied through. Later passes gather the site files the gateway read, link each
 * confirmation to the gateway message it answers, and derive the operator's login, download and
 * test steps from host records and gateway frames.
 */
#include "sim/replay_plan.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <set>

#include "common/decimal.h"
#include "common/gbk.h"
#include "sim/handset_message.h"
#include "sim/host_messages.h"
#include "sim/replay_compare.h"
#include "sim/replay_time.h"
#include "sim/station_frame.h"

namespace txfile::sim {
namespace {

using watch::CapturedPacket;
using watch::Direction;
using watch::HostRecordKind;

// The gateway acknowledges a frame at once; an acknowledgement later than this answers
// something else.
constexpr double kAcknowledgementWindowSeconds = 1.0;
// A frame the capture holds this little after is judged by the acknowledgement it shows only
// when one is there: the capture may have ended before the acknowledgement was written.
constexpr double kCaptureEndSlackSeconds = 0.2;
// The test sends its next frame within 3 s of the last (at once on a confirmation), so a pause
// longer than this ends a run.
constexpr double kTestRunPauseSeconds = 3.5;

// The only names isSiteFileName accepts; a site file the capture read under another name is not
// laid out.
constexpr const char* kSiteFiles[] = {"基站.txt",       "点菜机.txt",     "酒店名称.txt",
                                      "版本信息.txt",   "退菜理由表.txt", "短信息表.txt",
                                      "客户要求表.txt", "推荐菜品表.txt", "推荐菜品内容表.txt",
                                      "菜品类别表.txt", "菜品套餐表.txt", "菜品套餐内容表.txt",
                                      "菜品表.txt"};

// The download page's table boxes and the table codes each adds.
struct TableBox {
  const char* caption;
  std::vector<int> codes;
};
// A box is set on when the download search's table bytes hold any of its codes and off otherwise:
// bytes holding 5 set 菜品套餐 on.
const TableBox kTableBoxes[] = {{"菜品", {2}},        {"菜品类别", {3}}, {"菜品套餐", {4, 5}},
                                {"推荐菜品", {8, 9}}, {"退菜理由", {1}}, {"客户要求", {7}},
                                {"短信息编码", {6}}};

double seconds(uint64_t ns) {
  return static_cast<double>(ns) / 1e9;
}

std::vector<uint8_t> bytesOf(const std::string& s) {
  return {s.begin(), s.end()};
}

// A frame that started (FD) and did not reach the end its length announced.
bool isPartialFrame(const std::string& b) {
  // Byte 1 counts the bytes after the first two, so a frame is whole at b[1] + 2 bytes: FD 05
  // needs 7, four held are partial, and a lone FD is partial too.
  return !b.empty() && static_cast<uint8_t>(b[0]) == kFrameStart &&
         (b.size() < 2 || b.size() < static_cast<size_t>(static_cast<uint8_t>(b[1])) + 2);
}

class Planner {
 public:
  // Replay times come from the capture times in sorted order; at_ files them back by packet index
  // so take() can look a packet's time up directly.
  Planner(const watch::Capture& capture, double speed) : capture_(capture) {
    plan_.files = capture.files;
    // Applications are kept once each, in first-seen order.
    for (const std::string& a : capture.applications)
      if (std::find(plan_.applications.begin(), plan_.applications.end(), a) ==
          plan_.applications.end())
        plan_.applications.push_back(a);
    plan_.stations = capture.stations;
    order_ = packetsByTime(capture);
    std::vector<uint64_t> ns;
    for (size_t i : order_) ns.push_back(capture.packets[i].timeNs);
    const std::vector<double> times = replayTimes(ns, speed);
    at_.resize(capture.packets.size());
    for (size_t k = 0; k < order_.size(); ++k) at_[order_[k]] = times[k];
    plan_.times = times;
    plan_.timesNs = ns;
    if (!ns.empty()) {
      plan_.startNs = ns.front();
      plan_.end = times.back();
      endNs_ = ns.back();
    }
    lastToStation_.resize(capture.stations.size());
    unacknowledged_.resize(capture.stations.size());
  }

  ReplayPlan run() {
    // The capture's warnings come first; notes made during the walk follow in time order.
    plan_.notes = capture_.warnings;
    // Every packet is taken before the later passes, which read the conversations and steps that
    // take() builds.
    for (size_t i : order_) take(i);
    collectSiteFiles();
    linkConfirmations();
    planOperator();
    // Stable sorts keep items at the same replay time in the order they were added.
    std::stable_sort(plan_.copied.begin(), plan_.copied.end(),
                     [](const CopiedBytes& a, const CopiedBytes& b) { return a.at < b.at; });
    std::stable_sort(plan_.operatorSteps.begin(), plan_.operatorSteps.end(),
                     [](const OperatorStep& a, const OperatorStep& b) { return a.at < b.at; });
    return std::move(plan_);
  }

 private:
  // The gateway's data frame last written to a station: its resends are the same message.
  struct InFlight {
    bool any = false;
    size_t conversation = 0;
    size_t message = 0;
    uint8_t seq = 0;
    // Sends of the same sequence number and payload to the same address; lastAt is the replay time
    // of the latest.
    int transmissions = 0;
    double lastAt = 0;
  };
  // A handset's transmission the gateway has not acknowledged yet.
  struct Unacknowledged {
    size_t conversation = 0;
    size_t message = 0;
    size_t transmission = 0;
    uint8_t seq = 0;
    uint64_t ns = 0;
  };

  CaptureRef ref(size_t i) const {
    const CapturedPacket& p = capture_.packets[i];
    return {p.file, p.number, p.timeNs};
  }

  size_t conversationOf(const Address& a) {
    // A new address gets the next conversation index, the size before its push.
    auto [it, added] = byAddress_.try_emplace(a, plan_.conversations.size());
    if (added) {
      Conversation c;
      c.address = a;
      plan_.conversations.push_back(std::move(c));
    }
    return it->second;
  }

  void noteHandset(Conversation& c, const std::vector<uint8_t>& payload) {
    // Only the first message long enough to hold a head, and not a link test request, sets the
    // handset from byte 6; later messages leave it.
    if (c.handset < 0 && payload.size() >= kHeadBytes && payload[0] != kLinkTestReq)
      c.handset = payload[6];
  }

  void take(size_t i) {
    const CapturedPacket& p = capture_.packets[i];
    if (p.lostBefore > 0)
      plan_.notes.push_back(where(i) + ": the capture lost " + std::to_string(p.lostBefore) +
                            " packets before this one; what they held is not played");
    if (p.station < 0) return;
    if (p.bytes.empty()) {
      if (!p.comment.empty())
        plan_.notes.push_back(where(i) + ": station " +
                              std::to_string(capture_.stations[p.station].stationNumber) + " " +
                              p.comment + " (the replay's line stays)");
      return;
    }
    if (p.cut) plan_.notes.push_back(where(i) + ": captured only in part; played as it is");
    const auto frame = decodeFrame(bytesOf(p.bytes));
    if (p.direction == Direction::kInbound) {
      // Inbound bytes that are not a data or acknowledgement frame addressed to the gateway are
      // played as they are, at their replay time, and flagged when they are a cut frame.
      if (frame && frame->kind == kKindData && frame->dst == kOwnAddress)
        fromHandset(i, *frame);
      else if (frame && frame->kind == kKindAck && frame->dst == kOwnAddress)
        handsetAcknowledged(i, *frame);
      else
        plan_.copied.push_back({p.station, at_[i], bytesOf(p.bytes), isPartialFrame(p.bytes)});
    } else if (frame && frame->kind == kKindData) {
      // Outbound frames of other kinds, or that do not decode, are left out of the plan.
      fromGateway(i, *frame);
    } else if (frame && frame->kind == kKindAck) {
      gatewayAcknowledged(i, *frame);
    }
  }

  void fromHandset(size_t i, const Frame& f) {
    const CapturedPacket& p = capture_.packets[i];
    const size_t ci = conversationOf(f.src);
    Conversation& c = plan_.conversations[ci];
    noteHandset(c, f.payload);
    // The same number and message again is the same message: resent, doubled on the air, or
    // heard by a second station.
    if (c.toGateway.empty() || c.toGateway.back().seq != f.seq ||
        c.toGateway.back().payload != f.payload) {
      HandsetMessage m;
      m.seq = f.seq;
      m.payload = f.payload;
      m.at = at_[i];
      m.where = ref(i);
      c.toGateway.push_back(std::move(m));
      // Steps interleave both directions in order: gateway message k is k and handset message k is
      // -1-k, so message 0 is -1 and message 2 is -3.
      c.steps.push_back(-1 - static_cast<int>(c.toGateway.size() - 1));
    }
    // A repeat lands here as a further transmission of the last message: one frame heard by two
    // stations gives one message with two transmissions.
    HandsetMessage& m = c.toGateway.back();
    Transmission t;
    t.station = p.station;
    // Replay seconds since the message's first transmission.
    t.offset = at_[i] - m.at;
    // Only a transmission more than 0.2 s before the capture's last packet is judged by whether it
    // was acknowledged.
    t.judged = seconds(endNs_ - p.timeNs) > kCaptureEndSlackSeconds;
    t.where = ref(i);
    m.transmissions.push_back(t);
    unacknowledged_[p.station].push_back(
        {ci, c.toGateway.size() - 1, m.transmissions.size() - 1, f.seq, p.timeNs});
  }

  void gatewayAcknowledged(size_t i, const Frame& f) {
    const CapturedPacket& p = capture_.packets[i];
    auto& waiting = unacknowledged_[p.station];
    // Entries more than 1 s older than this acknowledgement are dropped first, so an old
    // transmission with a reused number is not marked.
    std::erase_if(waiting, [&](const Unacknowledged& u) {
      return seconds(p.timeNs - u.ns) > kAcknowledgementWindowSeconds;
    });
    // The oldest remaining entry with the same number in the acknowledged address's conversation
    // is marked; one acknowledgement marks one transmission at most.
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (it->seq != f.seq || plan_.conversations[it->conversation].address != f.dst) continue;
      plan_.conversations[it->conversation]
          .toGateway[it->message]
          .transmissions[it->transmission]
          .acknowledged = true;
      waiting.erase(it);
      return;
    }
  }

  void fromGateway(size_t i, const Frame& f) {
    const CapturedPacket& p = capture_.packets[i];
    InFlight& last = lastToStation_[p.station];
    // A frame to the same station with the last frame's number, address and payload is a resend,
    // which only bumps the count and time of the message in flight.
    if (last.any && last.seq == f.seq) {
      const Conversation& c = plan_.conversations[last.conversation];
      if (c.address == f.dst && c.fromGateway[last.message].payload == f.payload) {
        ++last.transmissions;  // the sender's resend
        last.lastAt = at_[i];
        return;
      }
    }
    const size_t ci = conversationOf(f.dst);
    Conversation& c = plan_.conversations[ci];
    noteHandset(c, f.payload);
    GatewayMessage m;
    m.station = p.station;
    m.payload = f.payload;
    m.at = at_[i];
    m.where = ref(i);
    if (isSentAgainOnATimer(f.payload)) {
      // For a search, frame or end, the latest earlier message of its type in the conversation
      // decides: equal but for the counter, the message is a timer repeat.
      const auto before = std::find_if(
          c.fromGateway.rbegin(), c.fromGateway.rend(),
          [&](const auto& g) { return !g.payload.empty() && g.payload[0] == f.payload[0]; });
      m.again = before != c.fromGateway.rend() && sameMessage(before->payload, f.payload);
    }
    c.fromGateway.push_back(std::move(m));
    c.steps.push_back(static_cast<int>(c.fromGateway.size() - 1));
    // This message becomes the station's message in flight, sent once so far.
    last = {true, ci, c.fromGateway.size() - 1, f.seq, 1, at_[i]};
  }

  void handsetAcknowledged(size_t i, const Frame& f) {
    const CapturedPacket& p = capture_.packets[i];
    const InFlight& last = lastToStation_[p.station];
    // Only an acknowledgement of the message last sent to this station, with its number and from
    // its address, counts, and only the first such.
    if (!last.any || last.seq != f.seq) return;
    GatewayMessage& m = plan_.conversations[last.conversation].fromGateway[last.message];
    if (plan_.conversations[last.conversation].address != f.src || m.acknowledgedFrom != 0) return;
    // The number of sends so far: sent, resent twice, then acknowledged gives 3; the delay is
    // clamped at zero.
    m.acknowledgedFrom = last.transmissions;
    m.acknowledgementDelay = std::max(0.0, at_[i] - last.lastAt);
  }

  void collectSiteFiles() {
    std::set<std::string> seen;
    for (size_t i : order_) {
      const auto& h = capture_.packets[i].host;
      if (!h || (h->kind != HostRecordKind::kStartupFileRead &&
                 h->kind != HostRecordKind::kTableFileRead))
        continue;
      if (!isSiteFileName(h->name)) {
        plan_.notes.push_back(where(i) + ": a file named \"" + h->name +
                              "\", which is not one of the site's files; not laid out");
        continue;
      }
      // A failed read marks nothing seen, so a later good read of that name is taken; of good
      // reads only the first of each name is laid out.
      if (h->error == 0 && seen.insert(h->name).second)
        plan_.siteFiles.push_back({h->name, h->content});
    }
    if (seen.count("基站.txt") == 0 && !plan_.stations.empty()) {
      // The gateway needs its stations: one line each, in slot order, the port from byte 6.
      std::vector<watch::StationInterface> bySlot = plan_.stations;
      std::sort(bySlot.begin(), bySlot.end(),
                [](const auto& a, const auto& b) { return a.slot < b.slot; });
      std::string lines;
      for (const auto& s : bySlot)
        lines +=
            std::to_string(s.stationNumber % 10) + "    " + std::to_string(s.portNumber) + "\r\n";
      plan_.siteFiles.push_back({"基站.txt", lines});
      plan_.notes.push_back("the capture holds no TXT/基站.txt; one is made from its stations");
    }
  }

  // A confirmation echoes the download request or test frame it answers. A handset answers
  // what it hears in order: the earliest before it of the right type, with the same frame
  // numbers (and table), that no confirmation has answered yet; else the latest such, else the
  // latest of the type.
  void linkConfirmations() {
    for (Conversation& c : plan_.conversations) {
      std::vector<int> seen;  // gateway messages so far
      std::vector<bool> answered(c.fromGateway.size(), false);
      for (int step : c.steps) {
        if (step >= 0) {
          seen.push_back(step);
          continue;
        }
        HandsetMessage& m = c.toGateway[static_cast<size_t>(-1 - step)];
        const uint8_t asked = askedBy(m.payload);
        if (asked == 0) continue;
        // Compares the type, the two values be16 reads at offsets 2 and 4 and, for a transfer
        // frame, byte 7.
        auto same = [&](int g) {
          const std::vector<uint8_t>& r = c.fromGateway[static_cast<size_t>(g)].payload;
          const bool sameTable = asked != kFileTransferReq ||
                                 (r.size() > 7 && m.payload.size() > 7 && r[7] == m.payload[7]);
          return !r.empty() && r[0] == asked && be16(r, 2) == be16(m.payload, 2) &&
                 be16(r, 4) == be16(m.payload, 4) && sameTable;
        };
        auto first = std::find_if(seen.begin(), seen.end(), [&](int g) {
          return !answered[static_cast<size_t>(g)] && same(g);
        });
        auto latest = std::find_if(seen.rbegin(), seen.rend(), same);
        auto ofType = std::find_if(seen.rbegin(), seen.rend(), [&](int g) {
          const auto& r = c.fromGateway[static_cast<size_t>(g)].payload;
          return !r.empty() && r[0] == asked;
        });
        m.answers = first != seen.end()     ? *first
                    : latest != seen.rend() ? *latest
                    : ofType != seen.rend() ? *ofType
                                            : -1;
        // Marking keeps a second confirmation off this message in the first search, though the
        // fallbacks may still link it; -1 means none of the type came before.
        if (m.answers >= 0) answered[static_cast<size_t>(m.answers)] = true;
      }
    }
  }

  // The type of the gateway's message a handset's message confirms, or 0.
  static uint8_t askedBy(const std::vector<uint8_t>& m) {
    // Any other handset message confirms nothing, so linkConfirmations passes over it.
    if (m.empty()) return 0;
    switch (m[0]) {
      case kFileStartCnf:
        return kFileStartReq;
      case kFileTransferCnf:
        return kFileTransferReq;
      case kFileEndCnf:
        return kFileEndReq;
      case kTestCnf:
        return kTestFrame;
      default:
        return 0;
    }
  }

  struct Found {
    size_t conversation;
    size_t message;
  };
  // The gateway's first transmissions of messages of `type`, by time.
  std::vector<Found> gatewayMessagesOfType(uint8_t type) const {
    // Resends were folded into their message during the walk, so each entry is one message; the
    // stable sort orders across conversations by capture time.
    std::vector<Found> out;
    for (size_t ci = 0; ci < plan_.conversations.size(); ++ci)
      for (size_t mi = 0; mi < plan_.conversations[ci].fromGateway.size(); ++mi) {
        const auto& p = plan_.conversations[ci].fromGateway[mi].payload;
        if (!p.empty() && p[0] == type) out.push_back({ci, mi});
      }
    std::stable_sort(out.begin(), out.end(), [&](const Found& a, const Found& b) {
      return message(a).where.timeNs < message(b).where.timeNs;
    });
    return out;
  }
  const GatewayMessage& message(const Found& f) const {
    return plan_.conversations[f.conversation].fromGateway[f.message];
  }
  static int handsetOf(const GatewayMessage& m) {
    return m.payload.size() >= kHeadBytes ? m.payload[6] : -1;
  }

  void planOperator() {
    std::vector<OperatorStep> actions;
    // Downloads: each starts with the table refresh its job asks the host for; it searched the
    // handsets the gateway sent DCB_AP_FILESTART_REQ until the next one.
    std::vector<size_t> refreshes;
    // Each table-refresh post opens a download window that lasts until the next refresh post, or
    // to the end for the last one.
    for (size_t i : order_) {
      const auto& h = capture_.packets[i].host;
      if (h && h->kind == HostRecordKind::kMessagePosted && h->lParam == kTableRefresh)
        refreshes.push_back(i);
    }
    const std::vector<Found> searches = gatewayMessagesOfType(kFileStartReq);
    for (size_t r = 0; r < refreshes.size(); ++r) {
      const uint64_t from = capture_.packets[refreshes[r]].timeNs;
      const uint64_t until =
          r + 1 < refreshes.size() ? capture_.packets[refreshes[r + 1]].timeNs : UINT64_MAX;
      std::vector<int> handsets;
      std::vector<uint8_t> tables;
      for (const Found& f : searches) {
        const GatewayMessage& m = message(f);
        // Searches in the window give the handsets, each once in first-seen order, and the first
        // search's bytes after the head give the table codes.
        if (m.where.timeNs < from || m.where.timeNs >= until) continue;
        if (handsetOf(m) < 0) continue;
        if (tables.empty()) tables.assign(m.payload.begin() + kHeadBytes, m.payload.end());
        if (std::find(handsets.begin(), handsets.end(), handsetOf(m)) == handsets.end())
          handsets.push_back(handsetOf(m));
      }
      // A refresh with no search in its window plays no download.
      if (handsets.empty()) continue;
      OperatorStep s{at_[refreshes[r]],
                     {"page 下载", "untick 下载 all", tickCommand("下载", handsets)},
                     ref(refreshes[r])};
      for (const TableBox& box : kTableBoxes) {
        const bool on = std::any_of(box.codes.begin(), box.codes.end(), [&](int code) {
          return std::find(tables.begin(), tables.end(), code) != tables.end();
        });
        s.commands.push_back(std::string("table ") + box.caption + (on ? " on" : " off"));
      }
      s.commands.push_back("click 开始下载");
      actions.push_back(std::move(s));
    }
    // Runs of the radio test: test frames without a long pause between them.
    const std::vector<Found> frames = gatewayMessagesOfType(kTestFrame);
    // Runs split at gaps over 3.5 s: frames at 0, 2, 5 and 10 s make a run of three (gaps 2 and 3)
    // and a run of one.
    for (size_t k = 0; k < frames.size();) {
      size_t end = k + 1;
      while (end < frames.size() &&
             seconds(message(frames[end]).where.timeNs - message(frames[end - 1]).where.timeNs) <=
                 kTestRunPauseSeconds)
        ++end;
      std::vector<int> handsets;
      for (size_t j = k; j < end; ++j) {
        const int h = handsetOf(message(frames[j]));
        if (h >= 0 && std::find(handsets.begin(), handsets.end(), h) == handsets.end())
          handsets.push_back(h);
      }
      const GatewayMessage& first = message(frames[k]);
      // A run whose frames name no handset plays no test and records no stop.
      if (handsets.empty()) {
        k = end;
        continue;
      }
      actions.push_back(
          {first.at,
           {"page 测试", "untick 测试 all", tickCommand("测试", handsets), "click 开始测试"},
           first.where});
      // No test frame followed the run's last one: the operator stopped it before its
      // confirmation came, or the capture ends there and holds nothing that followed.
      TestStop stop{frames[end - 1].conversation, frames[end - 1].message, {}};
      // Walking back from the run's end, the first frame met in each conversation is its last, so
      // lastOfEach holds each conversation's last test frame.
      for (size_t j = end; j-- > k;) {
        const bool seen =
            std::any_of(stop.lastOfEach.begin(), stop.lastOfEach.end(),
                        [&](const auto& l) { return l.first == frames[j].conversation; });
        if (!seen) stop.lastOfEach.push_back({frames[j].conversation, frames[j].message});
      }
      plan_.testStops.push_back(std::move(stop));
      k = end;
    }
    planLogin(actions);
    for (OperatorStep& s : actions) plan_.operatorSteps.push_back(std::move(s));
  }

  // The main window takes nothing but the login while it is locked, as it is at start-up: the
  // first login the host accepted is played, or one of our own before the first action. A later
  // login would find no login window, since the replay does not lock the window again.
  void planLogin(const std::vector<OperatorStep>& actions) {
    std::optional<size_t> accepted;
    // Takes the first login request whose first answer read, before any other login request, is
    // accepted; a rejected or unanswered request moves the search on to the next.
    for (size_t k = 0; k < order_.size() && !accepted; ++k) {
      const auto& h = capture_.packets[order_[k]].host;
      if (!h || h->kind != HostRecordKind::kLoginRequestWritten) continue;
      for (size_t j = k + 1; j < order_.size(); ++j) {
        const auto& a = capture_.packets[order_[j]].host;
        if (!a) continue;
        if (a->kind == HostRecordKind::kLoginRequestWritten) break;
        if (a->kind != HostRecordKind::kLoginAnswerRead) continue;
        if (loginAccepted(a->content)) accepted = order_[k];
        break;
      }
    }
    // Without actions firstAction stays at the plan's end.
    double firstAction = plan_.end;
    for (const OperatorStep& s : actions) firstAction = std::min(firstAction, s.at);
    if (accepted) {
      const std::string& request = capture_.packets[*accepted].host->content;
      // The user is the request's text before the first space, converted from GBK; an empty name
      // or one holding whitespace becomes "replay", and the password is written as ****.
      std::string user = gbkToUtf8(request.substr(0, request.find(' ')));
      if (user.empty() || user.find_first_of(" \t\r\n") != std::string::npos) user = "replay";
      // The earlier of the captured time and 1 s before the first action, not below 0: captured at
      // 30 s with the first download at 10 s plays at 9 s.
      const double at = std::min(at_[*accepted], std::max(0.0, firstAction - 1.0));
      plan_.operatorSteps.push_back({at, {"login " + user + " ****"}, ref(*accepted)});
    } else if (!actions.empty()) {
      plan_.operatorSteps.push_back({std::max(0.0, firstAction - 1.0), {"login replay ****"}, {}});
      plan_.notes.push_back(
          "the capture holds no login the host accepted before the operator's "
          "first action; the replay logs in as \"replay\"");
    }
  }

  static std::string tickCommand(const char* page, const std::vector<int>& handsets) {
    std::string c = std::string("tick ") + page;
    // Each handset is cut to its low byte before threeDigits formats it.
    for (int h : handsets) c += " " + threeDigits(h & 0xFF);
    return c;
  }

  std::string where(size_t i) const {
    const CapturedPacket& p = capture_.packets[i];
    return capture_.files[p.file] + " packet " + std::to_string(p.number);
  }

  const watch::Capture& capture_;
  ReplayPlan plan_;
  std::vector<size_t> order_;  // packet indices by time
  std::vector<double> at_;     // replay time of each packet
  uint64_t endNs_ = 0;
  std::map<Address, size_t> byAddress_;
  std::vector<InFlight> lastToStation_;
  std::vector<std::vector<Unacknowledged>> unacknowledged_;
};

}  // namespace

uint64_t captureTimeAt(const ReplayPlan& plan, double replayTime) {
  // The capture time of the last packet whose replay time is at or before replayTime: times {0,
  // 1.5, 3} and replayTime 2 give the second packet's time, and anything earlier than the first
  // gives startNs. upper_bound relies on times being in order.
  const auto after = std::upper_bound(plan.times.begin(), plan.times.end(), replayTime);
  if (after == plan.times.begin()) return plan.startNs;
  return plan.timesNs[static_cast<size_t>(after - plan.times.begin()) - 1];
}

std::vector<size_t> packetsByTime(const watch::Capture& capture) {
  std::vector<size_t> order(capture.packets.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Stable, so packets with equal times keep their capture order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return capture.packets[a].timeNs < capture.packets[b].timeNs;
  });
  return order;
}

bool loginAccepted(std::string_view answer) {
  // Only the answer's first line is read; any nonzero value means accepted.
  return decimalValue(answer.substr(0, answer.find('\n'))) != 0;
}

bool isSiteFileName(std::string_view name) {
  return std::find(std::begin(kSiteFiles), std::end(kSiteFiles), name) != std::end(kSiteFiles);
}

ReplayPlan planReplay(const watch::Capture& capture, double speed) {
  // Speeds below 1, zero and negative ones among them, are played at 1.
  return Planner(capture, std::max(1.0, speed)).run();
}

}  // namespace txfile::sim
