/*
 * Formats a time point as local ISO 8601 text with milliseconds and the UTC offset, into a
 * caller's buffer or a string.
 */
#include "common/local_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace txfile {

size_t formatLocalTime(char* buf, size_t cap, WallTime at) {
  if (cap == 0) return 0;
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  long long millis = ms % 1000;
  // Division truncates toward zero, so -1500 ms gives -1 s and -500 ms; this turns them into -2 s
  // and 500 ms.
  if (millis < 0) millis += 1000, --seconds;
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  // tm_gmtoff is in seconds: -12600 becomes -210 minutes, printed "-03:30".
  const long offset = tm.tm_gmtoff / 60;  // minutes east of UTC
  const long offsetAbs = std::labs(offset);
  const int n =
      std::snprintf(buf, cap, "%04d-%02d-%02dT%02d:%02d:%02d.%03lld%c%02ld:%02ld",
                    tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                    millis, offset < 0 ? '-' : '+', offsetAbs / 60, offsetAbs % 60);
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1;
}

std::string localTimeText(WallTime at) {
  char buf[48];
  return std::string(buf, formatLocalTime(buf, sizeof buf, at));
}

}  // namespace txfile
