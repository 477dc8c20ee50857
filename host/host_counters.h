#pragma once
// What the host link has counted, for whoever must find out why handsets went unanswered:
// one line on standard error when the program ends, beside the stations' lines.

#include <cstdint>
#include <string>

namespace txfile {

struct HostCounters {
  uint64_t repliesTaken = 0;    // replies sent on as the answer to the request with the host
  uint64_t repliesDropped = 0;  // replies that answered no request with the host: late, under
                                // another exchange number, or naming another handset
  uint64_t unanswered = 0;      // requests the host let go unanswered for 20 s
};

// "host: replies taken 12, replies dropped 1, requests unanswered 1"
std::string counterLine(const HostCounters& c);

}  // namespace txfile
