/*
 * Runs the checker's exchanges one after another and turns each answer, or its absence, into
 * report checks. start announces the checker's handle, then beginNext takes setup_.exchanges in
 * order, and each ExchangeCheck's ask sends its request. phase_ says whether an answer is awaited,
 * is late, is only watched for, or whether the exchange is over. Only onHostMessage, onDatagram
 * and onTimer move the run on. A 0x500 whose lParam is the current exchange's number ends that
 * exchange, and anything else is kept as a stray. finish stops every timer, checks the kept
 * replies again, reports the strays and sets kDone, after which every event is ignored.
 */
#include "hostcheck/host_check.h"

#include <algorithm>

#include "common/file_report.h"
#include "common/text_lines.h"
#include "host/window_texts.h"
#include "hostcheck/exchange_check.h"

namespace txfile {
namespace {

// exchangeName indexes this array by the enum's value, so its order must follow Exchange.
constexpr std::array<std::string_view, 6> kExchangeNames{"operator", "login",  "order",
                                                         "request",  "tables", "poweron"};

std::unique_ptr<ExchangeCheck> exchangeCheck(Exchange exchange) {
  switch (exchange) {
    case Exchange::kOperator:
      return operatorExchange();
    case Exchange::kLogin:
    case Exchange::kOrder:
    case Exchange::kRequest:
      return requestExchange(exchange);
    case Exchange::kTables:
      return tablesExchange();
    case Exchange::kPowerOn:
      return powerOnExchange();
  }
  // Reached only for a value outside the six enumerators.
  return nullptr;
}

// Reply numbers from 1 to kExchanges, kLoginExchange and kTableRefresh each get their own effect;
// every other lParam gets the last one.
std::string strayEffect(int64_t lParam) {
  if (lParam >= 1 && lParam <= HostLink::kExchanges)
    return "the gateway drops it when no request of that base station is with you; when one "
           "is, it is taken as that request's answer and its waiter gets this reply";
  if (lParam == kLoginExchange)
    return "the gateway reads TXT/DL.txt again: a login answer nobody asked for";
  if (lParam == kTableRefresh)
    return "the gateway compares the tables again and may renew the version stamp";
  return "no exchange uses it: the gateway does not take it";
}

// A post that answers nothing, as the report names it: "9 at 2.0 ms", or in the gateway's words
// for an lParam no exchange uses.
std::string strayPostText(int64_t lParam) {
  if (lParamInUse(lParam)) return std::to_string(lParam);
  return "0x500 with lParam " + std::to_string(lParam) + ", which no exchange uses,";
}

}  // namespace

std::string_view exchangeName(Exchange exchange) {
  // There is no bounds check: the cast is valid only for the six enumerators.
  return kExchangeNames[static_cast<size_t>(exchange)];
}

std::optional<Exchange> exchangeNamed(std::string_view name) {
  // The match is exact: "Tables" gives nullopt.
  for (Exchange e : kAllExchanges)
    if (exchangeName(e) == name) return e;
  return std::nullopt;
}

// files_ reads setup_.programDir after the move. This works because setup_ is declared, and so
// initialized, before files_.
HostCheck::HostCheck(HostCheckSetup setup, HostPoster& host, TimerService& timers,
                     const Clock& clock)
    : setup_(std::move(setup)),
      poster_(host),
      timers_(timers),
      clock_(clock),
      files_(setup_.programDir, boxes_, wallClock_),
      link_(files_, poster_, timers_, boxes_) {
  // Through this, the link asks the checker whether a reply file answers the request under way.
  link_.setReplies(this);
}

HostCheck::~HostCheck() = default;

void HostCheck::start() {
  started_ = clock_.now();
  // The announcement's lParam is the checker's own handle, the address the host posts its answers
  // to.
  const int error = poster_.post(static_cast<int64_t>(setup_.ownHandle));
  report_.add(Check{"run",
                    "announce",
                    error == 0 ? Verdict::kOk : Verdict::kFail,
                    "",
                    0,
                    "the host's window " + poster_.windowName() + " to take 0x500 with lParam " +
                        std::to_string(setup_.ownHandle) + " (the checker's handle)",
                    error == 0 ? "taken" : windowRefusedText(poster_.windowName(), error),
                    error == 0 ? "" : "the host never learns where to post: nothing can be checked",
                    {}});
  if (error != 0) {
    phase_ = Phase::kDone;  // nothing was asked, so nothing else can be told
    return;
  }
  // next_ is reset so that a run starts again from the first exchange in setup_.
  next_ = 0;
  beginNext();
}

void HostCheck::beginNext() {
  // When no exchange is left the run ends, and with an empty list it ends at once.
  if (next_ >= setup_.exchanges.size()) return finish();
  begin(setup_.exchanges[next_++]);
}

void HostCheck::begin(Exchange exchange) {
  exchange_ = exchangeCheck(exchange);
  phase_ = exchange_->expectsAnswer() ? Phase::kAwaiting : Phase::kWatching;
  // This is where the exchange's strays begin, for straysOfExchange.
  straysFrom_ = strays_.size();
  sent_ = clock_.now();
  // lastError is cleared so that postError tells only this exchange's posts.
  poster_.lastError = 0;
  if (exchange_->ask(*this)) return;
  // ask has already reported why it could not ask. The next exchange follows, so a run of unasked
  // exchanges recurses at most once per exchange.
  phase_ = Phase::kIdle;
  beginNext();
}

void HostCheck::onDatagram(const WindowDatagram& datagram) {
  if (phase_ == Phase::kDone) return;
  anyDatagram_ = true;
  const std::optional<StrayKind> kind = strayKind(datagram);
  // A 0x500 whose lParam no exchange uses is a post that answers nothing, named with those.
  if (!kind || *kind == StrayKind::kUnusedLParam) return onHostMessage(datagram.message()->lParam);
  Strays& strays = strayDatagrams_[static_cast<size_t>(*kind)];
  // Only the first datagram of each kind is put in words; later ones only add to the count.
  if (strays.count++ == 0)
    strays.first = strayText(*kind, datagram) + ", at " + durationText(elapsed()) +
                   (phase_ == Phase::kIdle ? "" : ", during the " + name() + " exchange");
}

void HostCheck::onHostMessage(int64_t lParam) {
  if (phase_ == Phase::kDone) return;
  anyDatagram_ = anyMessage_ = true;
  // The exchange's own number ends it only while one is under way; the same number between
  // exchanges is a stray.
  if (phase_ != Phase::kIdle && lParam == exchange_->number()) return answered();
  strays_.push_back({elapsed(), lParam, phase_ == Phase::kIdle ? "" : name()});
  // The link drops a reply number no request waits for, as the gateway does; the login and
  // refresh answers are read only when asked for.
  if (lParam >= 1 && lParam <= HostLink::kExchanges) carry(link_.onHostMessage(lParam));
}

void HostCheck::onTimer(int id) {
  if (phase_ == Phase::kDone) return;
  if (id == kHostWaitTimer) {
    carry(link_.hostWaitExpired());
  } else if (id == kAnswerTimer) {
    // There is no return here: control goes on to the last line, where kAnswerTimer may start the
    // late watch.
    timers_.stop(kAnswerTimer);
  } else if (id == kWatchTimer) {
    timers_.stop(kWatchTimer);
    // Nothing of the host's would reach the gateway: every other exchange would only time out.
    if (phase_ == Phase::kLate && !anyMessage_) return endEarly();
    if (phase_ == Phase::kLate || phase_ == Phase::kWatching) {
      exchange_->unanswered(*this);
      beginNext();
    }
    return;
  }
  // The checker's kAnswerTimer and the link's kHostWaitTimer both reach here, so whichever one
  // answerTimer() names starts the late watch.
  if (phase_ == Phase::kAwaiting && id == exchange_->answerTimer()) startLateWatch();
}

void HostCheck::startLateWatch() {
  phase_ = Phase::kLate;
  // The total wait becomes kAnswerLimit plus kLateWatch: 20 s and 5 s give 25 s.
  timers_.start(kWatchTimer, static_cast<int>(kLateWatch.count()));
}

void HostCheck::answered() {
  const Micros took = sinceSent();
  const std::string came = std::to_string(exchange_->number()) + " after " + durationText(took);
  // An exchange that is only watched is never late, and its answer does not count toward slowest_.
  if (phase_ == Phase::kWatching) {
    timers_.stop(kWatchTimer);
    exchange_->answered(*this, came, false);
  } else {
    // Past the limit though its timer has not been handled yet: late all the same.
    const bool late = phase_ == Phase::kLate || took > kAnswerLimit;
    timers_.stop(kAnswerTimer);
    timers_.stop(kWatchTimer);
    // slowest_ is made only from answers in time: answers after 1.2 s and 0.8 s leave 1.2 s.
    if (!late) slowest_ = std::max(slowest_, took);
    exchange_->answered(*this, came, late);
  }
  // The phase is set to idle before beginNext, which sets it again for the next exchange.
  phase_ = Phase::kIdle;
  beginNext();
}

void HostCheck::interrupt(const std::string& why) {
  if (phase_ == Phase::kDone) return;
  // Between exchanges there is no exchange to report unfinished, so the run itself gets the FAIL.
  if (phase_ != Phase::kIdle)
    exchange_->interrupted(*this, why);
  else
    report_.add(Check{"run", "end", Verdict::kFail, "", 0, "the run to its end", why, "", {}});
  finish();
}

void HostCheck::endEarly() {
  endedEarly_ = true;
  std::string came;
  if (!anyDatagram_) {
    came = noDatagramText(setup_.ownHandle);
  } else {
    came =
        "no 0x500 from the host's side since the announcement, only datagrams the gateway does "
        "not take: ";
    std::string named;
    // Each kind appears once, joined by "; ": a count of 3 adds ", and 2 more like it".
    for (const Strays& s : strayDatagrams_) {
      if (s.count == 0) continue;
      named += (named.empty() ? "" : "; ") + s.first;
      if (s.count > 1) named += ", and " + std::to_string(s.count - 1) + " more like it";
    }
    came += named;
  }
  report_.add(Check{"run",
                    "host's posts",
                    Verdict::kFail,
                    "",
                    0,
                    expectedAnswer() + " for the " + name() + " exchange: 24 bytes to " +
                        windowAddressText(setup_.ownHandle),
                    came,
                    "the gateway would take nothing of your host's: every request waits its 20 s "
                    "and goes unanswered. The run ended after the " +
                        name() + " exchange instead of waiting out every other",
                    {}});
  // endedEarly_ makes finish skip reportStrayDatagrams, because this check already names the stray
  // datagrams.
  finish();
}

void HostCheck::checkTakenReplies() {
  // The gateway reads a reply the moment the post comes: a file that holds other bytes later
  // was read half-written, or not as the host meant it. One removed or emptied afterwards is
  // the host's clean-up.
  for (const TakenReply& t : taken_) {
    std::string now;
    // Skipped are files that cannot be read, empty or removed ones (the host's clean-up) and
    // unchanged ones.
    if (!readWholeFile(t.path, now) || now.empty() || now == t.bytes) continue;
    report_.add(Check{t.exchange,
                      "reply file",
                      Verdict::kFail,
                      t.file,
                      0,
                      "the reply whole at its post: the gateway reads it the moment the post comes",
                      "a file that changed after the post: " + std::to_string(t.bytes.size()) +
                          " bytes at the post, " + std::to_string(now.size()) + " by the end",
                      "the gateway read " + t.read + "; " + t.shown +
                          ". Write the reply whole under another name, rename it over " +
                          t.file.substr(t.file.rfind('/') + 1) + ", then post",
                      {}});
  }
}

void HostCheck::reportStrayDatagrams() {
  for (const Strays& s : strayDatagrams_) {
    if (s.count == 0) continue;
    report_.add(Check{
        "run",
        "datagram",
        Verdict::kFail,
        "",
        0,
        "0x500 only: 24 bytes, message 0x500, from this user",
        s.first + (s.count > 1 ? ", and " + std::to_string(s.count - 1) + " more like it" : ""),
        "the gateway does not take it: its event log names the first of each kind, "
        "and its trace (TXFILE_TRACE=1) every one",
        {}});
  }
}

void HostCheck::finish() {
  timers_.stop(kAnswerTimer);
  timers_.stop(kWatchTimer);
  timers_.stop(kHostWaitTimer);
  checkTakenReplies();
  if (!endedEarly_) reportStrayDatagrams();
  // The OK check is added only when the run had no stray post at all; otherwise each stray gets
  // its own FAIL.
  if (strays_.empty()) {
    report_.add(Check{"run",
                      "stray posts",
                      Verdict::kOk,
                      "",
                      0,
                      "no post that answers nothing",
                      "none in " + durationText(elapsed()),
                      "",
                      {}});
  }
  for (const Post& p : strays_)
    report_.add(Check{"run",
                      "stray post",
                      Verdict::kFail,
                      "",
                      0,
                      "no post that answers nothing",
                      strayPostText(p.lParam) + " at " + durationText(p.at) +
                          (p.during.empty() ? "" : ", during the " + p.during + " exchange"),
                      strayEffect(p.lParam),
                      {}});
  // finishedAt_ must be taken before phase_ becomes kDone: elapsed() would otherwise return
  // finishedAt_, still zero.
  finishedAt_ = elapsed();
  phase_ = Phase::kDone;
}

Micros HostCheck::elapsed() const {
  if (finished()) return finishedAt_;
  return std::chrono::duration_cast<Micros>(clock_.now() - started_);
}

double HostCheck::seconds() const {
  // For example, 2,500,000 µs gives 2.5.
  return static_cast<double>(elapsed().count()) / 1e6;
}

Micros HostCheck::sinceSent() const {
  return std::chrono::duration_cast<Micros>(clock_.now() - sent_);
}

std::string HostCheck::name() const {
  return std::string(exchangeName(exchange_->exchange()));
}

std::string HostCheck::expectedAnswer() const {
  return "0x500 with lParam " + std::to_string(exchange_->number()) + " within 20 s";
}

std::string HostCheck::straysOfExchange() const {
  std::string out;
  for (size_t i = straysFrom_; i < strays_.size(); ++i)
    out += (out.empty() ? "; meanwhile " : ", ") + std::to_string(strays_[i].lParam) + " at " +
           durationText(strays_[i].at);
  return out;
}

void HostCheck::add(std::string check, Verdict verdict, std::string file, int line,
                    std::string expected, std::string came, std::string seen) {
  report_.add(name(), std::move(check), verdict, std::move(file), line, std::move(expected),
              std::move(came), std::move(seen));
}

void HostCheck::answerCheck(const std::string& came, bool late, const std::string& lateSeen) {
  if (late)
    add("answer", Verdict::kFail, "", 0, expectedAnswer(), came + straysOfExchange(), lateSeen);
  else
    add("answer", Verdict::kOk, "", 0, expectedAnswer(), came + straysOfExchange(), "");
}

void HostCheck::noAnswer(const std::string& seen) {
  // The time shown is the answer limit and the late watch together, 25 s.
  add("answer", Verdict::kFail, "", 0, expectedAnswer(),
      "none in " + durationText(kAnswerLimit + kLateWatch) + straysOfExchange(), seen);
}

void HostCheck::notAsked(const std::string& file, const std::string& expected,
                         const std::string& why) {
  add("request", Verdict::kFail, file, 0, expected, why,
      "the checker could not ask: nothing of this exchange was checked");
}

void HostCheck::notHanded(const std::string& file, size_t boxesBefore) {
  // The boxes the gateway showed since boxesBefore come first; the post's error is used only when
  // there are none.
  std::string why = boxes_.since(boxesBefore);
  if (why.empty()) why = "0x500 not posted: " + systemReason(poster_.lastError);
  notAsked(file, file + " written and announced to the host", why);
}

void HostCheck::carry(const HostAnswer& answer) {
  // The link writes the power-on notices that waited only when its answer ends the host wait.
  if (answer.waitEnded()) link_.writeWaitingNotices();
}

void HostCheck::keepReply(std::string path, std::string file, std::string bytes, std::string read,
                          std::string shown) {
  taken_.push_back({name(), std::move(path), std::move(file), std::move(bytes), std::move(read),
                    std::move(shown)});
}

bool HostCheck::answersRequest(const HostReplyFile& reply, std::string& why) const {
  // Before any exchange has begun, every reply counts as answering.
  return !exchange_ || exchange_->answersRequest(reply, why);
}

}  // namespace txfile
