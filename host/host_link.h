#pragma once
// The link to the host: message 0x500 both ways, the request files, the host busy flag
// with its 20-second wait (timer 4), and the host's answers (replies, login, table
// refresh). User-interface thread, except where a call says otherwise.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/message_boxes.h"
#include "common/timers.h"
#include "host/exchange_files.h"
#include "host/host_answer.h"
#include "host/host_capture.h"
#include "host/host_counters.h"
#include "host/host_poster.h"
#include "host/host_replies.h"
#include "host/host_requests.h"
#include "host/table_refresh.h"

namespace txfile {

class HostLink final : public HostRequests, public TableRefresh {
 public:
  static constexpr int kHostWaitMs = 20000;
  static constexpr int kExchanges = 8;  // exchange numbers 1-8: station slot + 1

  // All references must outlive this object.
  HostLink(ExchangeFiles& files, HostPoster& poster, TimerService& timers, MessageBoxes& boxes);

  // Whom a reply is shown before it is taken (the handset protocol, built after the host
  // link). Until it is set, every reply under the request's exchange number is taken.
  void setReplies(HostReplies* replies) { replies_ = replies; }
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;
  // What sees every exchange file and message of the link when the gateway is watched
  // (nullptr: nothing). It must outlive this object or be replaced by nullptr first.
  void setCapture(HostCapture* capture) { capture_ = capture; }

  // HostRequests. A slot outside 0-7 names no exchange file and is ignored. A request is
  // with the host only once its file has been written whole and 0x500 went out: a post the
  // host's window refused (the host is gone) is a failed hand-over like an unwritten file,
  // with its box, and nothing waits for the host.
  bool hostBusy() const override { return busyExchange_ != 0; }
  bool handToHost(int slot, std::span<const uint8_t> file) override;
  // Written at once, unless the request with the host went out under the same exchange
  // number: then the notice would replace a request file the host may not have read yet,
  // so it waits until that request is answered or timed out (writeWaitingNotices). Only the
  // latest waiting notice is kept: written one after another they would replace each other
  // just the same.
  void writePowerOnNotice(int slot, uint8_t handset) override;
  // Once the queue has served the next request after a wait ended: a notice of the same
  // station as that request waits on, since written just before it, it would be replaced
  // unread and the request announced twice.
  void writeWaitingNotices() override;

  // Message 0x500 from the host: 1-8 a reply, 10 the login answer, 11 the tables rewritten;
  // anything else is ignored. A reply is taken only while a request is with the host, only
  // under that request's exchange number and only when the handset protocol finds it
  // answers that request (HostReplies::answersRequest), so it never reaches another handset.
  // Its file is read once here and returned parsed (kTaken): the wait has ended, and the
  // caller sends the reply on, then serves the next request, then has the waiting notices
  // written. A reply not taken is dropped, traced and counted (kDropped); the wait for the
  // real answer goes on untouched. Anything but a reply returns kNoReply.
  HostAnswer onHostMessage(int64_t lParam);
  // The 20-second wait (timer 4) ran out: the host let the request go unanswered
  // (kUnanswered). The caller serves the next request, then has the waiting notices written.
  HostAnswer hostWaitExpired();

  // Asks the host to rewrite the tables (lParam 11). Callable from any thread when the
  // poster is.
  void postTableRefresh();
  void requestTableRefresh() override { postTableRefresh(); }
  // Writes the login request and posts 10. False, with its box, when the login file could not
  // be written (nothing is posted) or the host's window refused the post, as for a request.
  bool sendLoginRequest(std::string_view userUtf8, std::string_view passwordUtf8);

  // Called with the host's login verdict; not called when the answer could not be read.
  void setLoginAnswerHandler(std::function<void(bool accepted)> handler);
  // Called after every refresh answer, once the tables are compared and the version stamp
  // renewed where one changed.
  void setTablesRefreshedHandler(std::function<void()> handler);

  const HostCounters& counters() const { return counters_; }

 private:
  HostAnswer onReply(int exchange);
  void onTablesRewritten();
  // Writes TXT/T<n>.txt whole (mode 0600); false, with its box, when it could not.
  bool writeRequestFile(int exchange, std::string_view bytes);
  // Posts 0x500 and traces it; the system's reason when it did not go out, else 0.
  int post(int64_t lParam);
  // Posts the announcement of the file at `path`; false, with its box, when the host's
  // window refused it (the host is gone).
  bool announceFile(int64_t lParam, const std::string& path);

  ExchangeFiles& files_;
  HostPoster& poster_;
  TimerService& timers_;
  MessageBoxes& boxes_;
  HostReplies* replies_ = nullptr;
  HostCapture* capture_ = nullptr;
  int busyExchange_ = 0;  // exchange number of the request with the host; 0 when free
  std::array<std::optional<uint8_t>, kExchanges + 1> waitingNotice_{};  // by exchange number
  std::function<void(bool)> loginAnswer_;
  std::function<void()> tablesRefreshed_;
  HostCounters counters_;
};

}  // namespace txfile
