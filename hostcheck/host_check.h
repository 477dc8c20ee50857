#pragma once
// The checker's run: it stands in for the gateway before a host program and makes, one after
// another, the exchanges the gateway makes (the operator's login, a waiter's login, an order,
// another business request, the table refresh and a power-on notice), through the gateway's
// own host link, and checks each answer against what the gateway relies on. Event-driven: the
// host's posts and the timers drive it, on one thread; nothing here waits.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/timers.h"
#include "host/host_link.h"
#include "host/host_poster.h"
#include "hostcheck/check_report.h"

namespace txfile {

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

class HostCheck {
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
  ~HostCheck();
  HostCheck(const HostCheck&) = delete;
  HostCheck& operator=(const HostCheck&) = delete;

  // Announces the checker to the host and sends the first exchange.
  void start();
  // Message 0x500 from the host.
  void onHostMessage(int64_t lParam);
  // A timer started on `timers` ran out.
  void onTimer(int id);
  // Ends the run at once (a signal): the exchange under way is reported unfinished.
  void interrupt(const std::string& why);

  bool finished() const;
  const CheckReport& report() const;
  // Seconds since start().
  double seconds() const;

 private:
  struct Run;
  std::unique_ptr<Run> run_;
};

}  // namespace txfile
