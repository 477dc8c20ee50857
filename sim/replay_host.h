#pragma once
// The host's part of a replay (txfile-host --replay), without I/O: for each request the gateway
// under test posts, the reply the capture holds for the request it stands for, with the delay
// the site's host took; the operator's login answered as the site's host answered it; each table
// refresh answered with the tables the site's host wrote. A request the site's host never
// answered is not answered here either.
//
// A request file the gateway writes differently from the capture's is a difference too (what
// it holds is not said: a handset's login request holds its password).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/replay_plan.h"
#include "watch/capture_reader.h"

namespace txfile::sim {

struct HostReplayAnswer {
  bool answer = false;  // false: the site's host did not answer either
  double delay = 0;     // seconds after the gateway's message
  std::string file;     // the file to write in TXT/ before posting ("R3.txt", "DL.txt"), or none
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> tables;  // a refresh: the tables to write
  std::string difference;  // how the gateway's message or file differs from the capture's
  bool inCapture = false;  // `where` names the captured request it stands for
  CaptureRef where;
};

class HostReplay {
 public:
  explicit HostReplay(const watch::Capture& capture);

  // 0x500 with lParam n (1-8), T<n>.txt holding `request`.
  HostReplayAnswer request(int n, std::string_view requestFile);
  // 0x500 with lParam 10.
  HostReplayAnswer operatorLogin();
  // 0x500 with lParam 11.
  HostReplayAnswer tableRefresh();

  // The capture's requests the gateway has not posted, by time.
  std::vector<CaptureRef> notPosted() const;
  const std::vector<std::string>& files() const { return files_; }

 private:
  struct Exchange {
    int n = 0;              // the exchange number of a request
    std::string request;    // the request file as captured
    bool used = false;      // the gateway of the replay posted it
    bool answered = false;  // the site's host answered
    uint64_t postedNs = 0;
    double delay = 0;
    std::string answer;  // the reply file, or the login answer
    std::vector<std::pair<std::string, std::string>> tables;
    CaptureRef where;
  };

  static HostReplayAnswer answerTo(const Exchange& e, const std::string& file);

  std::vector<Exchange> requests_;
  std::vector<Exchange> logins_;  // only those the host accepted
  std::vector<Exchange> refreshes_;
  std::vector<std::pair<std::string, std::string>> tables_;  // as they last were
  std::vector<std::string> files_;
  size_t firstUnused_ = 0;  // every request before it is used
  size_t nextLogin_ = 0;
  size_t nextRefresh_ = 0;
};

}  // namespace txfile::sim
