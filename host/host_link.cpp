#include "host/host_link.h"

#include <cstdio>
#include <utility>

#include "host/exchange_io.h"
#include "host/host_reply_file.h"
#include "host/login_exchange.h"

namespace txfile {

HostLink::HostLink(ExchangeFiles& files, HostPoster& poster, TimerService& timers,
                   MessageBoxes& boxes)
    : files_(files), poster_(poster), timers_(timers), boxes_(boxes) {}

bool HostLink::writeRequest(int exchange, std::string_view bytes) {
  if (!writeFileAnew(files_.requestPath(exchange), bytes)) {
    boxes_.show("创建出错文件出错！");
    return false;
  }
  poster_.post(exchange);
  return true;
}

void HostLink::handToHost(int slot, std::span<const uint8_t> file) {
  if (slot < 0 || slot >= kExchanges) return;
  const int exchange = slot + 1;
  writeRequest(exchange, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  // Set even when the file could not be written: the wait then simply runs out.
  busyExchange_ = exchange;
  timers_.start(kHostWaitTimer, kHostWaitMs);
}

void HostLink::writePowerOnNotice(int slot, uint8_t handset) {
  if (slot < 0 || slot >= kExchanges) return;
  const int exchange = slot + 1;
  if (busyExchange_ == exchange) {
    waitingNotice_[static_cast<size_t>(exchange)] = handset;
    return;
  }
  char text[16];
  int n = std::snprintf(text, sizeof text, "KJ    %03d", handset);
  writeRequest(exchange, std::string_view(text, static_cast<size_t>(n)));
}

void HostLink::onHostMessage(int64_t lParam) {
  if (lParam == kLoginExchange) {
    if (auto accepted = readLoginAnswer(files_, boxes_); accepted && loginAnswer_)
      loginAnswer_(*accepted);
  } else if (lParam == kTableRefresh) {
    onTablesRewritten();
  } else if (lParam >= 1 && lParam <= kExchanges) {
    onReply(static_cast<int>(lParam));
  }
}

void HostLink::onReply(int exchange) {
  // A reply under another number answers nothing that is with the host.
  if (busyExchange_ == 0 || exchange != busyExchange_) return;
  timers_.stop(kHostWaitTimer);
  busyExchange_ = 0;
  if (replies_)
    replies_->replyArrived(exchange - 1, HostReplyFile::read(files_.replyPath(exchange)));
  endWait();
}

void HostLink::hostWaitExpired() {
  timers_.stop(kHostWaitTimer);
  busyExchange_ = 0;
  endWait();
}

void HostLink::endWait() {
  if (replies_) replies_->queueStep();
  for (int exchange = 1; exchange <= kExchanges; ++exchange) {
    auto& notice = waitingNotice_[static_cast<size_t>(exchange)];
    if (!notice || exchange == busyExchange_) continue;
    const uint8_t handset = *notice;
    notice.reset();
    writePowerOnNotice(exchange - 1, handset);
  }
}

void HostLink::onTablesRewritten() {
  for (std::string_view table : ExchangeFiles::kTables) {
    if (!files_.tableUnchanged(table)) {
      files_.writeVersionStamp();
      break;
    }
  }
  if (tablesRefreshed_) tablesRefreshed_();
}

void HostLink::announce(uint64_t ownHandle) {
  poster_.post(static_cast<int64_t>(ownHandle));
}

void HostLink::postTableRefresh() {
  poster_.post(kTableRefresh);
}

bool HostLink::sendLoginRequest(std::string_view userUtf8, std::string_view passwordUtf8) {
  if (!writeLoginRequest(files_, boxes_, userUtf8, passwordUtf8)) return false;
  poster_.post(kLoginExchange);
  return true;
}

void HostLink::setLoginAnswerHandler(std::function<void(bool)> handler) {
  loginAnswer_ = std::move(handler);
}

void HostLink::setTablesRefreshedHandler(std::function<void()> handler) {
  tablesRefreshed_ = std::move(handler);
}

}  // namespace txfile
