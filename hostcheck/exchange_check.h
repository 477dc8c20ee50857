#pragma once
// One exchange of the checker's run, readable alone: what it asks the host, how it judges the
// answer, and what it tells when none came. HostCheck (host_check.h) runs it and holds what the
// exchanges share: the host link, the timers, the report, the posts that answer nothing. One file
// per kind of exchange: the operator's login, the requests a handset makes (a waiter's login, an
// order, another business request), the table refresh, the power-on notice.

#include <sys/stat.h>

#include <memory>
#include <string>

#include "host/host_reply_file.h"
#include "hostcheck/host_check.h"

namespace txfile {

// "0.4 ms" below a second, "21.305 s" from there on.
std::string durationText(Micros d);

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
FileState fileState(const std::string& path);

class ExchangeCheck {
 public:
  ExchangeCheck(Exchange exchange, int number) : exchange_(exchange), number_(number) {}
  virtual ~ExchangeCheck() = default;
  ExchangeCheck(const ExchangeCheck&) = delete;
  ExchangeCheck& operator=(const ExchangeCheck&) = delete;

  Exchange exchange() const { return exchange_; }
  // The lParam of the request and of its answer.
  int number() const { return number_; }

  // Whether the host is to answer at all: a power-on notice is only watched, and an answer to
  // it is a fault.
  virtual bool expectsAnswer() const { return true; }
  // The timer whose end makes the answer late: the checker's own, or the host link's 20 s
  // (kHostWaitTimer) for a request the link hands over.
  virtual int answerTimer() const { return HostCheck::kAnswerTimer; }

  // Sends the request and starts the exchange's timer. False, with the failure in the report
  // (HostCheck::notAsked), when it could not.
  virtual bool ask(HostCheck& run) = 0;
  // The host posted number() after the request: `came` says when ("2 after 3.0 ms"), `late`
  // whether after the time it had.
  virtual void answered(HostCheck& run, const std::string& came, bool late) = 0;
  // Nothing came in the time and the late watch after it (a notice: in its watch).
  virtual void unanswered(HostCheck& run) = 0;
  // The run ended while the exchange waited: by default its answer FAILs as one that never came.
  virtual void interrupted(HostCheck& run, const std::string& why);
  // Whether `reply` answers the exchange's request, which is with the host link, as the
  // gateway's handset protocol judges it. Only a handset's request is ever with the link.
  virtual bool answersRequest(const HostReplyFile& reply, std::string& why) const;

 private:
  const Exchange exchange_;
  const int number_;
};

std::unique_ptr<ExchangeCheck> operatorExchange();                  // exchange_operator.cpp
std::unique_ptr<ExchangeCheck> requestExchange(Exchange exchange);  // exchange_request.cpp
std::unique_ptr<ExchangeCheck> tablesExchange();                    // exchange_tables.cpp
std::unique_ptr<ExchangeCheck> powerOnExchange();                   // exchange_poweron.cpp

}  // namespace txfile
