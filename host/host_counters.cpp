/*
 * Formats the three host counters as one line: taken, dropped, then unanswered.
 */
#include "host/host_counters.h"

namespace txfile {

std::string counterLine(const HostCounters& c) {
  return "host: replies taken " + std::to_string(c.repliesTaken) + ", replies dropped " +
         std::to_string(c.repliesDropped) + ", requests unanswered " + std::to_string(c.unanswered);
}

}  // namespace txfile
