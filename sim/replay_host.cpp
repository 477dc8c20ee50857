/*
 * Plays the site's host from a capture's host records. The constructor walks the records in time
 * order and builds three queues of exchanges: requests by exchange number, logins and table
 * refreshes. Each exchange holds the captured request, whether and how fast the host answered, its
 * answer file and the tables the host had written. Logins the host did not accept are then
 * dropped. request() matches a post by number and prefers one with the same request file, while
 * operatorLogin() and tableRefresh() take the next exchange in turn. notPosted() reports the
 * exchanges left unused.
 */
#include "sim/replay_host.h"

#include <algorithm>

#include "sim/host_messages.h"

namespace txfile::sim {
namespace {

using watch::HostRecord;
using watch::HostRecordKind;

// A login the capture does not hold is accepted, as the operator who used the gateway at the
// site was.
constexpr std::string_view kAccepted = "1\r\n";

// "KJ    005": a power-on notice, which no host answers.
bool isNotice(std::string_view request) {
  // Exactly nine bytes that begin with "KJ" and four spaces; such a request is passed over when a
  // received message is matched to its request.
  return request.size() == 9 && request.starts_with("KJ    ");
}

// Replaces the named table's content in place or appends it, so each name appears once and keeps
// the place of its first read.
void setTable(std::vector<std::pair<std::string, std::string>>& tables, const HostRecord& r) {
  for (auto& [name, bytes] : tables)
    if (name == r.name) {
      bytes = r.content;
      return;
    }
  tables.push_back({r.name, r.content});
}

// Where two files first differ, in words.
std::string differingFile(const std::string& name, std::string_view captured,
                          std::string_view written) {
  // at stops at the length of the common prefix: captured "ABCD" and written "ABXD" give byte 2,
  // and when one is a prefix of the other it is the shorter length.
  size_t at = 0;
  while (at < captured.size() && at < written.size() && captured[at] == written[at]) ++at;
  return name + " differs from the capture's from byte " + std::to_string(at) +
         " on (the gateway " + "wrote " + std::to_string(written.size()) +
         " bytes, the capture holds " + std::to_string(captured.size()) + ")";
}

}  // namespace

HostReplay::HostReplay(const watch::Capture& capture) : files_(capture.files) {
  const std::vector<size_t> order = packetsByTime(capture);
  std::string written[kExchangeCount + 1];  // the last request file of each exchange number
  Exchange* reading = nullptr;              // the exchange whose answer the gateway reads next
  bool started = false;  // past the start-up files: a table read answers a refresh
  std::string loginRequest;
  for (size_t i : order) {
    const auto& p = capture.packets[i];
    if (!p.host) continue;
    const HostRecord& r = *p.host;
    const CaptureRef where{p.file, p.number, p.timeNs};
    const bool message =
        r.kind == HostRecordKind::kMessagePosted || r.kind == HostRecordKind::kMessageReceived;
    // Any message, posted or received, ends the reading of the previous answer, so a reply or
    // table read after it is not credited to that exchange.
    if (message) reading = nullptr;
    switch (r.kind) {
      case HostRecordKind::kRequestWritten:
        for (int n = 1; n <= kExchangeCount; ++n)
          if (r.name == requestFileName(n)) written[n] = r.error == 0 ? r.content : "";
        break;
      case HostRecordKind::kLoginRequestWritten:
        loginRequest = r.content;
        break;
      case HostRecordKind::kMessagePosted:
        if (isExchangeNumber(r.lParam)) {
          const int n = static_cast<int>(r.lParam);
          requests_.push_back({n, written[n], false, false, p.timeNs, 0, {}, {}, where});
        } else if (r.lParam == kOperatorLogin) {
          logins_.push_back({0, loginRequest, false, false, p.timeNs, 0, {}, {}, where});
        } else if (r.lParam == kTableRefresh) {
          refreshes_.push_back({0, {}, false, false, p.timeNs, 0, {}, {}, where});
        }
        break;
      case HostRecordKind::kMessageReceived: {
        if (!isExchangeNumber(r.lParam) && r.lParam != kOperatorLogin && r.lParam != kTableRefresh)
          break;
        // The oldest exchange of its kind still waiting: the site's host answered in order.
        std::vector<Exchange>& list = isExchangeNumber(r.lParam)   ? requests_
                                      : r.lParam == kOperatorLogin ? logins_
                                                                   : refreshes_;
        for (Exchange& e : list) {
          if (e.answered ||
              (isExchangeNumber(r.lParam) && (e.n != r.lParam || isNotice(e.request))))
            continue;
          e.answered = true;
          // Runs from the capture's post to the host's answer message: posted at 2.0 s and
          // answered at 2.75 s gives 0.75.
          e.delay = static_cast<double>(p.timeNs - e.postedNs) / 1e9;
          // The exchange starts with the tables as the host last had them; reads that follow while
          // it is being read are added below.
          e.tables = tables_;
          reading = &e;
          break;
        }
        break;
      }
      case HostRecordKind::kReplyRead:
      case HostRecordKind::kLoginAnswerRead:
        if (reading && reading->answer.empty()) reading->answer = r.content;
        break;
      case HostRecordKind::kStartupFileRead:
      case HostRecordKind::kTableFileRead:
        if (r.kind == HostRecordKind::kTableFileRead && isSiteFileName(r.name) && r.error == 0) {
          setTable(tables_, r);
          // Before the first message the reads are start-up ones, which only update tables_.
          if (reading && started) setTable(reading->tables, r);
        }
        break;
      default:
        break;
    }
    if (message) started = true;
  }
  // Only the logins the host accepted are played (replay_plan.h); so only those are answered.
  std::erase_if(logins_, [](const Exchange& e) { return !e.answered || !loginAccepted(e.answer); });
}

HostReplayAnswer HostReplay::answerTo(const Exchange& e, const std::string& file) {
  HostReplayAnswer a;
  a.answer = e.answered;
  a.delay = e.delay;
  a.file = file;
  a.bytes = e.answer;
  a.tables = e.tables;
  a.inCapture = true;
  a.where = e.where;
  return a;
}

HostReplayAnswer HostReplay::request(int n, std::string_view requestFile) {
  const std::string name = requestFileName(n);
  Exchange* same = nullptr;
  Exchange* first = nullptr;
  while (firstUnused_ < requests_.size() && requests_[firstUnused_].used) ++firstUnused_;
  for (size_t i = firstUnused_; i < requests_.size(); ++i) {
    Exchange& e = requests_[i];
    if (e.used || e.n != n) continue;
    if (!first) first = &e;
    if (e.request == requestFile) {
      same = &e;
      break;
    }
  }
  // An exchange whose captured request equals the file written is preferred; else the earliest
  // unused one of that number is taken and its difference reported. If the capture posts T3 with A
  // and then B, and the gateway posts B first, B gets B's answer and A later gets A's.
  Exchange* e = same ? same : first;
  if (!e) {
    // No captured post is left for this number: answer stays false, so the gateway gets no reply.
    HostReplayAnswer a;
    a.difference = name + " was posted once more than the capture holds";
    return a;
  }
  e->used = true;
  HostReplayAnswer a = answerTo(*e, replyFileName(n));
  if (!same) a.difference = differingFile(name, e->request, requestFile);
  return a;
}

HostReplayAnswer HostReplay::operatorLogin() {
  if (nextLogin_ < logins_.size()) {
    logins_[nextLogin_].used = true;
    return answerTo(logins_[nextLogin_++], "DL.txt");
  }
  // Past the captured logins each login is accepted at once, with no capture reference.
  HostReplayAnswer a;
  a.answer = true;
  a.file = "DL.txt";
  a.bytes = kAccepted;
  return a;
}

HostReplayAnswer HostReplay::tableRefresh() {
  if (nextRefresh_ < refreshes_.size()) {
    refreshes_[nextRefresh_].used = true;
    return answerTo(refreshes_[nextRefresh_++], {});
  }
  HostReplayAnswer a;  // at once, with the tables as they are
  a.answer = true;
  return a;
}

std::vector<CaptureRef> HostReplay::notPosted() const {
  std::vector<CaptureRef> out;
  for (const auto* list : {&requests_, &logins_, &refreshes_})
    for (const Exchange& e : *list)
      if (!e.used) out.push_back(e.where);
  std::sort(out.begin(), out.end(),
            [](const CaptureRef& a, const CaptureRef& b) { return a.timeNs < b.timeNs; });
  return out;
}

}  // namespace txfile::sim
