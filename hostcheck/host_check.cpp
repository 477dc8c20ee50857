#include "hostcheck/host_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <span>

#include "common/decimal.h"
#include "common/file_report.h"
#include "common/gbk.h"
#include "common/text_lines.h"
#include "common/wall_clock.h"
#include "host/exchange_files.h"
#include "host/exchange_io.h"
#include "host/host_answer.h"
#include "host/host_box_texts.h"
#include "host/host_link.h"
#include "host/host_replies.h"
#include "host/host_reply_file.h"
#include "host/login_exchange.h"
#include "hostcheck/collected_boxes.h"
#include "hostcheck/gbk_check.h"
#include "hostcheck/reply_checks.h"
#include "hostcheck/table_checks.h"
#include "protocol/host_reply.h"
#include "protocol/order_form.h"
#include "protocol/request_queue.h"

namespace txfile {
namespace {

constexpr std::array<std::string_view, 6> kExchangeNames{"operator", "login",  "order",
                                                         "request",  "tables", "poweron"};

std::string handsetText(int handset) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", handset);
  return text;
}

using Micros = std::chrono::microseconds;

// "0.4 ms" below a second, "21.305 s" from there on.
std::string durationText(Micros d) {
  char text[32];
  if (d < std::chrono::seconds(1))
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(d.count()) / 1e3);
  else
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(d.count()) / 1e6);
  return text;
}

// Seen the posts of the run go out: the host link does not look at every post's outcome.
class WatchedPoster final : public HostPoster {
 public:
  explicit WatchedPoster(HostPoster& host) : host_(host) {}
  int post(int64_t lParam) override { return lastError = host_.post(lParam); }
  std::string windowName() const override { return host_.windowName(); }
  int lastError = 0;

 private:
  HostPoster& host_;
};

// Who wrote a file last, as far as the file system tells: a reply file the host did not write
// for this request keeps its inode, size and time.
struct FileState {
  bool exists = false;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileState& o) const {
    return exists == o.exists && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

FileState fileState(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return FileState{true, st.st_ino, st.st_size, st.st_mtim};
}

bool isRequest(Exchange e) {
  return e == Exchange::kLogin || e == Exchange::kOrder || e == Exchange::kRequest;
}

}  // namespace

std::string_view exchangeName(Exchange exchange) {
  return kExchangeNames[static_cast<size_t>(exchange)];
}

std::optional<Exchange> exchangeNamed(std::string_view name) {
  for (Exchange e : kAllExchanges)
    if (exchangeName(e) == name) return e;
  return std::nullopt;
}

std::string defaultLoginRequest(uint8_t handset) {
  return "DL " + handsetText(handset) + " 001 1234";
}

std::string defaultBusinessRequest(uint8_t handset) {
  return "CX " + handsetText(handset);
}

std::string defaultOrderForm(uint8_t handset, std::string_view orderId) {
  // The handset's order data: table, identifier, waiter, then one item of dish, count (four
  // big-endian 16-bit numbers, the first one used) and the handset's own flags.
  std::string head = "T" + handsetText(handset);
  head.resize(7, ' ');
  std::string id(orderId.substr(0, 8));
  id.resize(8, ' ');
  std::string waiter = "001";
  waiter.resize(12, ' ');
  std::string item = "10001    ";
  item += std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8);
  item += "000";
  const std::string data = head + id + waiter + item;
  OrderForm form;
  const std::span<const uint8_t> bytes =
      form.build(handset, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  return std::string(bytes.begin(), bytes.end());
}

struct HostCheck::Run final : public HostReplies {
  enum class Phase { kIdle, kAwaiting, kLate, kWatching, kDone };

  struct Post {
    Micros at;
    int64_t lParam;
    std::string during;
  };

  struct TakenReply {
    std::string path;
    std::string file;
    std::string bytes;
  };

  Run(HostCheckSetup s, HostPoster& host, TimerService& t, const Clock& c)
      : setup(std::move(s)),
        poster(host),
        timers(t),
        clock(c),
        files(setup.programDir, boxes, wallClock),
        link(files, poster, timers, boxes) {
    link.setReplies(this);
  }

  // HostReplies: the host link asks as it asks the gateway's handset protocol.
  bool answersRequest(const HostReplyFile& reply, std::string& why) const override {
    return replyAnswersRequest(reply, appId(), handset(), why);
  }
  // What the gateway's handset protocol does with the host link's answer, but for the queue
  // and the handset: the checker has one request at a time and judges the reply itself. Once
  // the wait has ended, power-on notices that waited for it are written.
  void carry(const HostAnswer& answer) {
    if (answer.waitEnded()) link.writeWaitingNotices();
  }

  Micros elapsed() const { return std::chrono::duration_cast<Micros>(clock.now() - started); }
  Micros sinceSent() const { return std::chrono::duration_cast<Micros>(clock.now() - sent); }

  int number() const {
    switch (current) {
      case Exchange::kLogin:
        return kLoginNumber;
      case Exchange::kOrder:
        return kOrderNumber;
      case Exchange::kRequest:
        return kRequestNumber;
      case Exchange::kPowerOn:
        return kPowerOnNumber;
      case Exchange::kOperator:
        return static_cast<int>(kLoginExchange);
      case Exchange::kTables:
        return static_cast<int>(kTableRefresh);
    }
    return 0;
  }
  uint8_t appId() const {
    return current == Exchange::kLogin   ? kLoginApp
           : current == Exchange::kOrder ? kOrderApp
                                         : kRequestApp;
  }
  uint8_t handset() const {
    const std::string& form = setup.orderForm;
    // An order form of the author's own names its handset in its first line.
    if (current == Exchange::kOrder && form.size() >= 8 && form.compare(0, 5, "DC   ") == 0 &&
        std::all_of(form.begin() + 5, form.begin() + 8, isDecimalDigit))
      return static_cast<uint8_t>(decimalValue(std::string_view(form).substr(5, 3)));
    return setup.handset;
  }
  std::string requestBytes() const {
    switch (current) {
      case Exchange::kLogin:
        return setup.loginRequest.empty() ? defaultLoginRequest(setup.handset) : setup.loginRequest;
      case Exchange::kOrder:
        return setup.orderForm.empty() ? defaultOrderForm(setup.handset, setup.orderId)
                                       : setup.orderForm;
      default:
        return setup.businessRequest.empty() ? defaultBusinessRequest(setup.handset)
                                             : setup.businessRequest;
    }
  }
  std::string name() const { return std::string(exchangeName(current)); }
  std::string requestFile() const {
    if (current == Exchange::kOperator) return "TXT/DL.txt";
    if (current == Exchange::kTables) return "";
    return "TXT/T" + std::to_string(number()) + ".txt";
  }
  std::string replyFile() const { return "TXT/R" + std::to_string(number()) + ".txt"; }
  std::string expectedAnswer() const {
    return "0x500 with lParam " + std::to_string(number()) + " within 20 s";
  }

  void add(std::string check, Verdict verdict, std::string file, int line, std::string expected,
           std::string came, std::string seen) {
    report.add(name(), std::move(check), verdict, std::move(file), line, std::move(expected),
               std::move(came), std::move(seen));
  }

  // The posts of the exchange under way that answered nothing, for its answer's check.
  std::string straysOfExchange() const {
    std::string out;
    for (size_t i = straysFrom; i < strays.size(); ++i)
      out += (out.empty() ? "; meanwhile " : ", ") + std::to_string(strays[i].lParam) + " at " +
             durationText(strays[i].at);
    return out;
  }

  void start() {
    started = clock.now();
    const int error = poster.post(static_cast<int64_t>(setup.ownHandle));
    report.add(
        Check{"run",
              "announce",
              error == 0 ? Verdict::kOk : Verdict::kFail,
              "",
              0,
              "the host's window " + poster.windowName() + " to take 0x500 with lParam " +
                  std::to_string(setup.ownHandle) + " (the checker's handle)",
              error == 0 ? "taken" : "refused: " + systemReason(error),
              error == 0 ? "" : "the host never learns where to post: nothing can be checked",
              {}});
    if (error != 0) {
      phase = Phase::kDone;  // nothing was asked, so nothing else can be told
      return;
    }
    next = 0;
    beginNext();
  }

  void beginNext() {
    if (next >= setup.exchanges.size()) return finish();
    begin(setup.exchanges[next++]);
  }

  void begin(Exchange e) {
    current = e;
    phase = Phase::kAwaiting;
    straysFrom = strays.size();
    sent = clock.now();
    const size_t boxesBefore = boxes.count();
    poster.lastError = 0;
    bool handed = true;
    switch (e) {
      case Exchange::kOperator: {
        const size_t space = setup.operatorLogin.find(' ');
        const std::string user = setup.operatorLogin.substr(0, space);
        const std::string password =
            space == std::string::npos ? "" : setup.operatorLogin.substr(space + 1);
        handed = link.sendLoginRequest(user, password);
        if (handed) timers.start(kAnswerTimer, static_cast<int>(kAnswerLimit.count()));
        break;
      }
      case Exchange::kLogin:
      case Exchange::kOrder:
      case Exchange::kRequest: {
        replyBefore = fileState(files.replyPath(number()));
        const std::string bytes = requestBytes();
        // The host link starts the 20 s (kHostWaitTimer) itself.
        handed = link.handToHost(
            number() - 1, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        break;
      }
      case Exchange::kTables:
        // Backups first, as a download takes them, so that the answer can be compared; a
        // table missing now is no fault yet.
        for (std::string_view table : ExchangeFiles::kTables) files.backUpTable(table);
        poster.lastError = 0;
        link.postTableRefresh();
        handed = poster.lastError == 0;
        if (handed) timers.start(kAnswerTimer, static_cast<int>(kAnswerLimit.count()));
        break;
      case Exchange::kPowerOn: {
        replyBefore = fileState(files.replyPath(number()));
        link.writePowerOnNotice(number() - 1, setup.handset);
        handed = boxes.count() == boxesBefore && poster.lastError == 0;
        phase = Phase::kWatching;
        watch =
            std::max(kPowerOnWatch, std::min(std::chrono::ceil<Millis>(2 * slowest), kAnswerLimit));
        if (handed) timers.start(kWatchTimer, static_cast<int>(watch.count()));
        break;
      }
    }
    if (handed) return;
    // Only backups' boxes before the request: a table may appear only with the refresh.
    std::string why = boxes.since(boxesBefore);
    if (e == Exchange::kTables || why.empty())
      why = "0x500 not posted: " + systemReason(poster.lastError);
    add("request", Verdict::kFail, requestFile(), 0,
        e == Exchange::kTables ? "0x500 with lParam 11 posted to the host"
                               : requestFile() + " written and announced to the host",
        why, "the checker could not ask: nothing of this exchange was checked");
    phase = Phase::kIdle;
    beginNext();
  }

  void onHostMessage(int64_t lParam) {
    if (phase == Phase::kDone) return;
    if ((phase == Phase::kAwaiting || phase == Phase::kLate) && lParam == number())
      return answered();
    if (phase == Phase::kWatching && lParam == number()) return powerOnAnswered();
    strays.push_back({elapsed(), lParam, phase == Phase::kIdle ? "" : name()});
    // The link drops a reply number no request waits for, as the gateway does; the login and
    // refresh answers are read only when asked for.
    if (lParam >= 1 && lParam <= HostLink::kExchanges) carry(link.onHostMessage(lParam));
  }

  void onTimer(int id) {
    if (id == kHostWaitTimer) {
      carry(link.hostWaitExpired());
      if (phase == Phase::kAwaiting && isRequest(current)) startLateWatch();
    } else if (id == kAnswerTimer) {
      timers.stop(kAnswerTimer);
      if (phase == Phase::kAwaiting) startLateWatch();
    } else if (id == kWatchTimer) {
      timers.stop(kWatchTimer);
      if (phase == Phase::kLate) {
        unanswered();
        beginNext();
      } else if (phase == Phase::kWatching) {
        powerOnQuiet();
        beginNext();
      }
    }
  }

  void startLateWatch() {
    phase = Phase::kLate;
    timers.start(kWatchTimer, static_cast<int>(kLateWatch.count()));
  }

  void answered() {
    const Micros took = sinceSent();
    // Past the limit though its timer has not been handled yet: late all the same.
    const bool late = phase == Phase::kLate || took > kAnswerLimit;
    timers.stop(kAnswerTimer);
    timers.stop(kWatchTimer);
    if (!late) slowest = std::max(slowest, took);
    std::string came = std::to_string(number()) + " after " + durationText(took);
    if (current == Exchange::kOperator)
      operatorAnswered(came, late);
    else if (current == Exchange::kTables)
      tablesAnswered(came, late);
    else
      requestAnswered(came, late);
    phase = Phase::kIdle;
    beginNext();
  }

  void answerCheck(const std::string& came, bool late, const std::string& lateSeen) {
    if (late)
      add("answer", Verdict::kFail, "", 0, expectedAnswer(), came + straysOfExchange(), lateSeen);
    else
      add("answer", Verdict::kOk, "", 0, expectedAnswer(), came + straysOfExchange(), "");
  }

  void requestAnswered(const std::string& came, bool late) {
    const std::string path = files.replyPath(number());
    // Late, the host link has nothing with the host any more and drops it, as the gateway.
    const HostAnswer answer = link.onHostMessage(number());
    carry(answer);
    std::optional<HostReplyFile> reply = answer.reply;
    // Read and dropped: its head line names another handset.
    if (answer.kind == HostAnswer::Kind::kDropped && reply) {
      // The gateway would wait on for the real answer; the checker has seen enough.
      carry(link.hostWaitExpired());
      add("answer", Verdict::kFail, "", 0, expectedAnswer(),
          came + ", a reply the gateway drops: its head line names handset " +
              handsetText(reply->handset()) + straysOfExchange(),
          "the waiter gets nothing, and the request times out after 20 s");
    } else {
      answerCheck(came, late,
                  "the gateway gave up at 20 s: the waiter got nothing, and this reply answers "
                  "nothing, or the next request of that base station, whose waiter gets it");
    }
    if (!reply) reply = HostReplyFile::read(path);
    if (reply->readable() && fileState(path) == replyBefore)
      add("reply file", Verdict::kFail, replyFile(), 0, replyFile() + " written for this request",
          replyFile() + " as it was before the request",
          "the handset gets whatever the file held: the reply to an earlier request");
    checkReply(*reply, replyFile(), ReplyRequest{name(), appId(), handset(), 1}, report);
    if (reply->readable()) taken.push_back({path, replyFile(), std::string(reply->bytes())});
  }

  void operatorAnswered(const std::string& came, bool late) {
    const std::string file = "TXT/DL.txt";
    if (late)
      add("answer", Verdict::kWarning, "", 0, expectedAnswer(), came + straysOfExchange(),
          "the gateway takes it whenever it comes (the operator's login has no time limit), "
          "but the operator waited that long");
    else
      answerCheck(came, false, "");
    std::string line;
    int error = 0;
    if (!readFirstLine(files.loginPath(), line, &error)) {
      // The first line of the gateway's box: its words for what the operator sees.
      const std::string box =
          exchangeFileBox(ExchangeFileFailure::kLoginAnswerUnread, files.loginPath(), error).text;
      add("login answer", Verdict::kFail, file, 0, "the answer in TXT/DL.txt",
          "a file that cannot be read: " + systemReason(error),
          "the gateway shows " + box.substr(0, box.find('\n')) + "; the main window stays locked");
      return;
    }
    const std::string expected = "a decimal number in the first line: 0 refused, else accepted";
    const DecimalNumber number = readDecimal(line);
    // What follows the number: blanks only, or the answer is not a number.
    size_t end = line.find_first_not_of(" \t\n\v\f\r");
    if (end != std::string::npos && (line[end] == '+' || line[end] == '-')) ++end;
    while (end < line.size() && isDecimalDigit(line[end])) ++end;
    const bool whole =
        number.hasDigits && isBlankLine(std::string_view(line).substr(std::min(end, line.size())));
    const bool accepted = loginAccepted(line);
    if (!number.hasDigits) {
      const bool request = line == utf8ToGbk(setup.operatorLogin);
      // The request holds the operator's password: it is named, never quoted.
      add("login answer", Verdict::kFail, file, 1, expected,
          request ? "the login request itself (user and password): DL.txt was not rewritten"
                  : quotedGbk(line),
          "the gateway reads 0: the operator is refused, and the main window stays locked");
    } else if (!whole) {
      add("login answer", Verdict::kWarning, file, 1, expected,
          quotedGbk(line) + ", more than a number",
          std::string("the gateway reads ") +
              (accepted ? "a nonzero number: accepted" : "0: refused") +
              " from the digits at its start");
    } else if (!accepted) {
      add("login answer", Verdict::kWarning, file, 1, expected, quotedGbk(line) + ": refused",
          "the login window stays, showing " + std::string(kLoginRefusedText) +
              "; your host refused the checker's operator (give one it knows with --operator)");
    } else {
      add("login answer", Verdict::kOk, file, 1, expected, quotedGbk(line) + ": accepted",
          "the login window closes and the main window can be used");
    }
  }

  void tablesAnswered(const std::string& came, bool late) {
    answerCheck(came, late, "the download had gone on after 20 s with the tables as they were");
    checkRefreshedTables(files, report);
    checkTableFiles(files, report);
    checkVersionStamp(files, boxes, report);
  }

  void unanswered() {
    std::string seen;
    switch (current) {
      case Exchange::kOperator:
        seen = "the operator's login window stays locked: the gateway waits without a limit";
        break;
      case Exchange::kTables:
        seen = "the download goes on after 20 s with the tables as they were";
        break;
      default:
        seen = "the waiter gets nothing; every unanswered request holds the handsets 20 s";
    }
    add("answer", Verdict::kFail, "", 0, expectedAnswer(),
        "none in " + durationText(kAnswerLimit + kLateWatch) + straysOfExchange(), seen);
    // The tables are checked as they are all the same: a download sends them.
    if (current == Exchange::kTables) {
      checkTableFiles(files, report);
      checkVersionStamp(files, boxes, report);
    }
  }

  void powerOnAnswered() {
    const Micros took = sinceSent();
    timers.stop(kWatchTimer);
    const bool wrote = !(fileState(files.replyPath(number())) == replyBefore);
    carry(link.onHostMessage(number()));  // nothing with the host: dropped
    add("no answer", Verdict::kFail, "", 0,
        "no post of " + std::to_string(number()) + ": a power-on notice needs no reply",
        std::to_string(number()) + " after " + durationText(took) +
            (wrote ? ", with " + replyFile() + " written" : ""),
        "a request of that base station with you at that moment takes it for its answer: its "
        "waiter gets " +
            replyFile() + ", and your real answer is dropped");
    phase = Phase::kIdle;
    beginNext();
  }

  void powerOnQuiet() {
    const bool wrote = !(fileState(files.replyPath(number())) == replyBefore);
    add("no answer", wrote ? Verdict::kWarning : Verdict::kOk, wrote ? replyFile() : "", 0,
        "no post of " + std::to_string(number()) + ": a power-on notice needs no reply",
        "none in " + durationText(watch) + " of watching" +
            (wrote ? ", but " + replyFile() + " was written" : ""),
        wrote ? "harmless while nothing is posted, but nothing reads it" : "");
  }

  void interrupt(const std::string& why) {
    if (phase == Phase::kDone) return;
    if (phase == Phase::kWatching)
      add("no answer", Verdict::kWarning, "", 0,
          "no post of " + std::to_string(number()) + ": a power-on notice needs no reply",
          "none in " + durationText(sinceSent()) + ", when the run ended: " + why,
          "watched shorter than planned");
    else if (phase != Phase::kIdle)
      add("answer", Verdict::kFail, "", 0, expectedAnswer(),
          "the run ended before it came: " + why + straysOfExchange(), "");
    else
      report.add(Check{"run", "end", Verdict::kFail, "", 0, "the run to its end", why, "", {}});
    finish();
  }

  void finish() {
    timers.stop(kAnswerTimer);
    timers.stop(kWatchTimer);
    timers.stop(kHostWaitTimer);
    // The gateway reads a reply the moment the post comes: a file that changes after its post
    // was read half-written, or not as the host meant it.
    for (const TakenReply& t : taken) {
      std::string now;
      readWholeFile(t.path, now);
      if (now != t.bytes)
        report.add(Check{"run",
                         "reply file",
                         Verdict::kWarning,
                         t.file,
                         0,
                         "the reply unchanged once posted",
                         "a file that changed after the post (" + std::to_string(t.bytes.size()) +
                             " bytes then, " + std::to_string(now.size()) + " by the end)",
                         "the gateway reads it the moment the post comes: write it whole under "
                         "another name, rename it over R<n>.txt, then post",
                         {}});
    }
    if (strays.empty()) {
      report.add(Check{"run",
                       "stray posts",
                       Verdict::kOk,
                       "",
                       0,
                       "no post that answers nothing",
                       "none in " + durationText(elapsed()),
                       "",
                       {}});
    }
    for (const Post& p : strays)
      report.add(Check{"run",
                       "stray post",
                       Verdict::kFail,
                       "",
                       0,
                       "no post that answers nothing",
                       std::to_string(p.lParam) + " at " + durationText(p.at) +
                           (p.during.empty() ? "" : ", during the " + p.during + " exchange"),
                       strayEffect(p.lParam),
                       {}});
    finishedAt = elapsed();
    phase = Phase::kDone;
  }

  static std::string strayEffect(int64_t lParam) {
    if (lParam >= 1 && lParam <= HostLink::kExchanges)
      return "the gateway drops it when no request of that base station is with you; when one "
             "is, it is taken as that request's answer and its waiter gets this reply";
    if (lParam == kLoginExchange)
      return "the gateway reads TXT/DL.txt again: a login answer nobody asked for";
    if (lParam == kTableRefresh)
      return "the gateway compares the tables again and may renew the version stamp";
    return "the gateway ignores it";
  }

  HostCheckSetup setup;
  CollectedBoxes boxes;
  WatchedPoster poster;
  TimerService& timers;
  const Clock& clock;
  SystemWallClock wallClock;
  ExchangeFiles files;
  HostLink link;
  CheckReport report;

  TimePoint started{};
  Micros finishedAt{0};
  size_t next = 0;
  Exchange current = Exchange::kOperator;
  Phase phase = Phase::kIdle;
  TimePoint sent{};
  Micros slowest{0};
  Millis watch{0};
  FileState replyBefore;
  std::vector<Post> strays;
  size_t straysFrom = 0;
  std::vector<TakenReply> taken;
};

HostCheck::HostCheck(HostCheckSetup setup, HostPoster& host, TimerService& timers,
                     const Clock& clock)
    : run_(std::make_unique<Run>(std::move(setup), host, timers, clock)) {}

HostCheck::~HostCheck() = default;

void HostCheck::start() {
  run_->start();
}

void HostCheck::onHostMessage(int64_t lParam) {
  run_->onHostMessage(lParam);
}

void HostCheck::onTimer(int id) {
  if (run_->phase != Run::Phase::kDone) run_->onTimer(id);
}

void HostCheck::interrupt(const std::string& why) {
  run_->interrupt(why);
}

bool HostCheck::finished() const {
  return run_->phase == Run::Phase::kDone;
}

const CheckReport& HostCheck::report() const {
  return run_->report;
}

double HostCheck::seconds() const {
  const Micros d = finished() ? run_->finishedAt : run_->elapsed();
  return static_cast<double>(d.count()) / 1e6;
}

}  // namespace txfile
