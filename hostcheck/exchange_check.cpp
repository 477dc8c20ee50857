/*
 * Shared pieces of the exchange files: duration text for report lines, and a stat snapshot that is
 * compared before and after a request to tell whether the host rewrote a reply file. It also holds
 * ExchangeCheck's defaults, which fail an interrupted answer and accept any reply.
 */
#include "hostcheck/exchange_check.h"

#include <cstdio>

namespace txfile {

std::string durationText(Micros d) {
  char text[32];
  if (d < std::chrono::seconds(1))
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(d.count()) / 1e3);
  else
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(d.count()) / 1e6);
  return text;
}

FileState fileState(const std::string& path) {
  struct stat st;
  // A file that cannot be stat'ed gives exists false with zero fields, so a file missing both
  // before and after compares equal.
  if (::stat(path.c_str(), &st) != 0) return {};
  return FileState{true, st.st_ino, st.st_size, st.st_mtim};
}

void ExchangeCheck::interrupted(HostCheck& run, const std::string& why) {
  run.add("answer", Verdict::kFail, "", 0, run.expectedAnswer(),
          "the run ended before it came: " + why + run.straysOfExchange(), "");
}

bool ExchangeCheck::answersRequest(const HostReplyFile&, std::string&) const {
  return true;
}

}  // namespace txfile
