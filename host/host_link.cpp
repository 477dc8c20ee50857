/*
 * Moves requests to the host and its answers back. handToHost writes T<n>.txt, posts 0x500 with n,
 * marks n busy and starts kHostWaitTimer. onHostMessage sends each message from the host by lParam
 * to the login answer, the table comparison or onReply. busyExchange_ is the shared state: onReply
 * takes a reply only under it and clears it, hostWaitExpired clears it on time-out, and
 * writePowerOnNotice holds notices for the busy number in waitingNotice_ until
 * writeWaitingNotices. Every file and message is traced and, when a capture is set, handed to it.
 */
#include "host/host_link.h"

#include <cstdio>
#include <utility>

#include "common/file_report.h"
#include "common/trace.h"
#include "common/whole_file.h"
#include "host/host_box_texts.h"
#include "host/host_reply_file.h"
#include "host/login_exchange.h"

namespace txfile {
namespace {

std::string fileName(const std::string& path) {
  // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole string is returned.
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

HostLink::HostLink(ExchangeFiles& files, HostPoster& poster, TimerService& timers,
                   MessageBoxes& boxes)
    : files_(files), poster_(poster), timers_(timers), boxes_(boxes) {}

bool HostLink::writeRequestFile(int exchange, std::string_view bytes) {
  const std::string path = files_.requestPath(exchange);
  // The host reads it as soon as it is told: no fsync on the order path. A request may hold
  // a waiter's password: the owner's only.
  const int error = writeFileWhole(path, bytes, 0600, Sync::kNone);
  // The capture sees the bytes even when the write failed, together with its errno.
  if (capture_)
    capture_->exchangeFile(HostCapture::File::kRequestWritten, fileName(path), error, bytes);
  if (error != 0) {
    boxes_.show(exchangeFileBox(ExchangeFileFailure::kRequestUnwritten, path, error));
    traceLine("host: " + fileName(path) + " not written: " + systemReason(error));
    return false;
  }
  traceLine("host: " + fileName(path) + " written, " + std::to_string(bytes.size()) + " bytes");
  return true;
}

int HostLink::post(int64_t lParam) {
  const int error = poster_.post(lParam);
  if (capture_) capture_->hostMessage(true, error, lParam);
  if (error == 0)
    traceLine("host: posted 0x500 lParam " + std::to_string(lParam));
  else
    traceLine("host: 0x500 lParam " + std::to_string(lParam) +
              " not posted: " + systemReason(error));
  return error;
}

bool HostLink::announceFile(int64_t lParam, const std::string& path) {
  const int error = post(lParam);
  if (error == 0) return true;
  // The host's window refused the announcement of a request or a login: the host is gone.
  boxes_.show(hostUnreachableBox(path, poster_.windowName(), error));
  return false;
}

bool HostLink::handToHost(int slot, std::span<const uint8_t> file) {
  // An out-of-range slot returns false without a box.
  if (slot < 0 || slot >= kExchanges) return false;
  const int exchange = slot + 1;
  if (!writeRequestFile(exchange,
                        std::string_view(reinterpret_cast<const char*>(file.data()), file.size())))
    return false;
  if (!announceFile(exchange, files_.requestPath(exchange))) return false;
  // The host is marked busy only after both the write and the post succeeded. A failed hand-over
  // starts no timer and leaves the host free.
  busyExchange_ = exchange;
  timers_.start(kHostWaitTimer, kHostWaitMs);
  return true;
}

void HostLink::writePowerOnNotice(int slot, uint8_t handset) {
  if (slot < 0 || slot >= kExchanges) return;
  const int exchange = slot + 1;
  if (busyExchange_ == exchange) {
    waitingNotice_[static_cast<size_t>(exchange)] = handset;
    return;
  }
  char text[16];
  // Handset 7 gives "KJ    007". A uint8_t needs at most three digits, so the 9 characters and the
  // terminator fit in 16.
  int n = std::snprintf(text, sizeof text, "KJ    %03d", handset);
  // Nothing waits for a notice: whether the host got it changes nothing here.
  if (writeRequestFile(exchange, std::string_view(text, static_cast<size_t>(n)))) post(exchange);
}

HostAnswer HostLink::onHostMessage(int64_t lParam) {
  traceLine("host: 0x500 lParam " + std::to_string(lParam) + " received");
  if (capture_) capture_->hostMessage(false, 0, lParam);
  // The login handler runs only when the answer could be read and a handler is set.
  if (lParam == kLoginExchange) {
    if (auto accepted = readLoginAnswer(files_, boxes_, capture_); accepted && loginAnswer_)
      loginAnswer_(*accepted);
  } else if (lParam == kTableRefresh) {
    onTablesRewritten();
  } else if (lParam >= 1 && lParam <= kExchanges) {
    return onReply(static_cast<int>(lParam));
  }
  return {};
}

HostAnswer HostLink::onReply(int exchange) {
  // The answer starts as kDropped, so each early return reports a drop. Only the final path turns
  // it into kTaken.
  HostAnswer answer{HostAnswer::Kind::kDropped, exchange, std::nullopt, {}};
  // A reply under another number answers nothing that is with the host.
  if (busyExchange_ == 0 || exchange != busyExchange_) {
    ++counters_.repliesDropped;
    answer.why = "no request of that exchange number is with the host";
    traceLine("host: reply " + std::to_string(exchange) + " ignored: " + answer.why);
    return answer;
  }
  // Read even when unreadable: the HostReplies check decides on it. Without one, an unreadable
  // reply under the busy number is still taken.
  answer.reply = HostReplyFile::read(files_.replyPath(exchange));
  const HostReplyFile& reply = *answer.reply;
  const std::string name = fileName(reply.path());
  if (capture_)
    capture_->exchangeFile(HostCapture::File::kReplyRead, name, reply.error(), reply.bytes());
  if (reply.readable())
    traceLine("host: " + name + " read, " + std::to_string(reply.size()) + " bytes");
  else
    traceLine("host: " + name + " not read: " + systemReason(reply.error()));
  // A late answer to an earlier request of the same station: the host may still answer the
  // request it has, within its 20 seconds.
  if (replies_ && !replies_->answersRequest(reply, answer.why)) {
    ++counters_.repliesDropped;
    traceLine("host: " + name + " dropped: " + answer.why);
    return answer;
  }
  ++counters_.repliesTaken;
  // The timer is stopped and the host marked free before returning, so the caller's next hand-over
  // can start at once.
  timers_.stop(kHostWaitTimer);
  busyExchange_ = 0;
  answer.kind = HostAnswer::Kind::kTaken;
  answer.why.clear();
  return answer;
}

HostAnswer HostLink::hostWaitExpired() {
  // The timer is stopped even when nothing was with the host. The answer carries the busy number,
  // or 0, and only a real request is counted.
  timers_.stop(kHostWaitTimer);
  const HostAnswer answer{HostAnswer::Kind::kUnanswered, busyExchange_, std::nullopt, {}};
  if (busyExchange_ != 0) {
    ++counters_.unanswered;
    traceLine("host: no reply to T" + std::to_string(busyExchange_) + ".txt within 20 s");
  }
  busyExchange_ = 0;
  return answer;
}

void HostLink::writeWaitingNotices() {
  // Index 0 of waitingNotice_ is unused; entries are kept by exchange number 1-8.
  for (int exchange = 1; exchange <= kExchanges; ++exchange) {
    auto& notice = waitingNotice_[static_cast<size_t>(exchange)];
    // A notice of the busy exchange keeps waiting, since writing it would replace the request file
    // the host may not have read.
    if (!notice || exchange == busyExchange_) continue;
    const uint8_t handset = *notice;
    // Cleared before writing, so each waiting notice is written at most once.
    notice.reset();
    writePowerOnNotice(exchange - 1, handset);
  }
}

void HostLink::onTablesRewritten() {
  // Tables are compared in kTables order. The first changed one renews the stamp, and the rest are
  // not compared.
  for (std::string_view table : ExchangeFiles::kTables) {
    if (!files_.tableUnchanged(table)) {
      files_.writeVersionStamp();
      break;
    }
  }
  // The handler runs after every refresh answer, whether or not the stamp was written.
  if (tablesRefreshed_) tablesRefreshed_();
}

void HostLink::postTableRefresh() {
  post(kTableRefresh);
}

bool HostLink::sendLoginRequest(std::string_view userUtf8, std::string_view passwordUtf8) {
  // The && stops the post when the login file was not written.
  return writeLoginRequest(files_, boxes_, userUtf8, passwordUtf8, capture_) &&
         announceFile(kLoginExchange, files_.loginPath());
}

void HostLink::setLoginAnswerHandler(std::function<void(bool)> handler) {
  loginAnswer_ = std::move(handler);
}

void HostLink::setTablesRefreshedHandler(std::function<void()> handler) {
  tablesRefreshed_ = std::move(handler);
}

}  // namespace txfile
