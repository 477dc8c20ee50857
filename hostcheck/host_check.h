#pragma once
// The checker's run: it stands in for the gateway before a host program and makes, one after
// another, the exchanges the gateway makes (the operator's login, a waiter's login, an order,
// another business request, the table refresh and a power-on notice), through the gateway's
// own host link, and checks each answer against what the gateway relies on. Event-driven: the
// host's posts and the timers drive it, on one thread; nothing here waits. Each exchange is a
// unit of its own (exchange_check.h); HostCheck is the runner they share: it runs them one
// after another, tells each the host's answer or the end of its time, and keeps what they all
// use: the host link over the exchange files, the timers and the clock, the report, the posts
// that answer nothing and the replies taken, which the end of the run looks at again.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/timers.h"
#include "common/wall_clock.h"
#include "host/exchange_files.h"
#include "host/host_answer.h"
#include "host/host_link.h"
#include "host/host_poster.h"
#include "host/host_replies.h"
#include "host/stray_datagrams.h"
#include "host/window_socket.h"
#include "hostcheck/check_report.h"
#include "hostcheck/collected_boxes.h"

namespace txfile {

class ExchangeCheck;
using Micros = std::chrono::microseconds;

enum class Exchange { kOperator, kLogin, kOrder, kRequest, kTables, kPowerOn };

// Every exchange, in the order of a run. The power-on notice comes last: the time it is
// watched for an answer is also the run's last look for posts that answer nothing.
inline constexpr std::array<Exchange, 6> kAllExchanges{Exchange::kOperator, Exchange::kLogin,
                                                       Exchange::kOrder,    Exchange::kRequest,
                                                       Exchange::kTables,   Exchange::kPowerOn};

// "operator", "login", "order", "request", "tables", "poweron".
std::string_view exchangeName(Exchange exchange);
std::optional<Exchange> exchangeNamed(std::string_view name);

struct HostCheckSetup {
  std::string programDir;  // ends in '/': TXT/ below it is the exchange directory
  uint64_t ownHandle = 0;  // announced to the host, as the gateway announces its own
  std::vector<Exchange> exchanges{kAllExchanges.begin(), kAllExchanges.end()};
  std::string operatorLogin = "admin 8888";  // the operator's user, a space, the password
  uint8_t handset = 1;                       // the handset of the waiter's requests
  std::string orderId = "HC000001";          // 8 bytes: the identifier of the default order
  // Request files of the host author's own, sent as they are; empty: the defaults below.
  std::string loginRequest;
  std::string orderForm;
  std::string businessRequest;
};

// The request files sent by default: the simulated handsets' login text "DL HHH 001 1234", an
// order form of one dish (10001, once) and a short query "CX HHH".
std::string defaultLoginRequest(uint8_t handset);
std::string defaultOrderForm(uint8_t handset, std::string_view orderId);
std::string defaultBusinessRequest(uint8_t handset);

class HostCheck final : public HostReplies {
 public:
  // Exchange numbers (the lParam of the request and of its answer) of the requests: each
  // exchange has its own, so that a late answer cannot pass for another's.
  static constexpr int kLoginNumber = 1;
  static constexpr int kOrderNumber = 2;
  static constexpr int kRequestNumber = 3;
  static constexpr int kPowerOnNumber = 4;
  // The AppID of the other business request.
  static constexpr uint8_t kRequestApp = 2;

  // Timers of the checker's own besides the host link's kHostWaitTimer.
  static constexpr int kAnswerTimer = 100;  // the 20 s of an operator login or table refresh
  static constexpr int kWatchTimer = 101;   // a late answer, or an answer to the notice
  // The host's time for an answer: the gateway's wait for a request's.
  static constexpr Millis kAnswerLimit{HostLink::kHostWaitMs};
  // How long after the 20 s an answer is still told from none: a late one.
  static constexpr Millis kLateWatch{5000};
  // How long the power-on notice is watched at least: a host answers it, if at all, as fast
  // as it answers requests, so twice its slowest answer is watched when that is longer.
  static constexpr Millis kPowerOnWatch{3000};

  // `host`, `timers` and `clock` must outlive the check.
  HostCheck(HostCheckSetup setup, HostPoster& host, TimerService& timers, const Clock& clock);
  ~HostCheck() override;
  HostCheck(const HostCheck&) = delete;
  HostCheck& operator=(const HostCheck&) = delete;

  // Announces the checker to the host and sends the first exchange.
  void start();
  // A datagram on the checker's window: a 0x500 goes on to onHostMessage; any other is named as
  // the gateway names it (strayText), at the end of the run. A run that has had no 0x500 from
  // the host by the end of the first exchange that waits for one ends there, with one FAIL
  // that says what came instead (noDatagramText when nothing did).
  void onDatagram(const WindowDatagram& datagram);
  // Message 0x500 from the host.
  void onHostMessage(int64_t lParam);
  // A timer started on `timers` ran out.
  void onTimer(int id);
  // Ends the run at once (a signal): the exchange under way is reported unfinished.
  void interrupt(const std::string& why);

  bool finished() const { return phase_ == Phase::kDone; }
  const CheckReport& report() const { return report_; }
  // Seconds since start(); once finished, the run's length.
  double seconds() const;

  // For the exchange under way (exchange_check.h).
  const HostCheckSetup& setup() const { return setup_; }
  ExchangeFiles& files() { return files_; }
  HostLink& link() { return link_; }
  TimerService& timers() { return timers_; }
  const CollectedBoxes& boxes() const { return boxes_; }
  CheckReport& report() { return report_; }
  // The system's reason why the exchange's last post did not go out; 0 while every one did.
  int postError() const { return poster_.lastError; }
  // The slowest answer in time so far.
  Micros slowestAnswer() const { return slowest_; }
  Micros sinceSent() const;
  // "0x500 with lParam <n> within 20 s".
  std::string expectedAnswer() const;
  // The posts that answered nothing since the exchange began, for its answer's check:
  // "; meanwhile 3 at 2.0 ms, 11 at 4.0 ms", or empty.
  std::string straysOfExchange() const;

  // Adds a check of the exchange under way.
  void add(std::string check, Verdict verdict, std::string file, int line, std::string expected,
           std::string came, std::string seen);
  // The answer in time (ok) or late (FAIL, `lateSeen` saying what the gateway made of it).
  void answerCheck(const std::string& came, bool late, const std::string& lateSeen);
  // No answer in the time and the late watch: FAIL, `seen` saying what the gateway makes of it.
  void noAnswer(const std::string& seen);
  // The request could not be sent: FAIL, and nothing else of the exchange is checked. `file`
  // is the request's file, empty without one; `expected` what was to be done.
  void notAsked(const std::string& file, const std::string& expected, const std::string& why);
  // notAsked for the request file `file`, not written or not announced: why, in the boxes the
  // gateway showed from number `boxesBefore` on, else the post's error.
  void notHanded(const std::string& file, size_t boxesBefore);
  // What the gateway's handset protocol does with the host link's answer, but for the queue
  // and the handset: the checker has one request at a time and judges the reply itself. Once
  // the wait has ended, power-on notices that waited for it are written.
  void carry(const HostAnswer& answer);
  // A reply taken from `path` (`file` in the report) by the exchange under way: the end of the
  // run checks that the file still holds `bytes`, or is gone or empty (the host's clean-up). A
  // file that holds other bytes FAILs that exchange: `read` says what the gateway read at the
  // post, `shown` what the handset then showed.
  void keepReply(std::string path, std::string file, std::string bytes, std::string read,
                 std::string shown);

  // HostReplies: the host link asks as it asks the gateway's handset protocol.
  bool answersRequest(const HostReplyFile& reply, std::string& why) const override;

 private:
  enum class Phase { kIdle, kAwaiting, kLate, kWatching, kDone };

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

  struct Post {
    Micros at;
    int64_t lParam;
    std::string during;  // the exchange under way, empty between them
  };

  struct TakenReply {
    std::string exchange;
    std::string path;
    std::string file;
    std::string bytes;
    std::string read;
    std::string shown;
  };

  // Datagrams of one kind that were not a 0x500: how many, and the first as words.
  struct Strays {
    uint64_t count = 0;
    std::string first;  // strayText, then when and during which exchange
  };

  Micros elapsed() const;
  std::string name() const;
  void beginNext();
  void begin(Exchange exchange);
  void startLateWatch();
  void answered();
  void endEarly();
  void checkTakenReplies();
  void reportStrayDatagrams();
  void finish();

  HostCheckSetup setup_;
  CollectedBoxes boxes_;
  WatchedPoster poster_;
  TimerService& timers_;
  const Clock& clock_;
  SystemWallClock wallClock_;
  ExchangeFiles files_;
  HostLink link_;
  CheckReport report_;

  std::unique_ptr<ExchangeCheck> exchange_;  // the one under way, or the last one
  Phase phase_ = Phase::kIdle;
  TimePoint started_{};
  Micros finishedAt_{0};
  size_t next_ = 0;
  TimePoint sent_{};
  Micros slowest_{0};
  std::vector<Post> strays_;
  size_t straysFrom_ = 0;
  std::vector<TakenReply> taken_;
  std::array<Strays, kStrayKinds> strayDatagrams_{};
  bool anyDatagram_ = false;  // something came from the host's side since the announcement
  bool anyMessage_ = false;   // a 0x500 came
  bool endedEarly_ = false;
};

}  // namespace txfile
