/*
 * Builds the operator's texts for a station's status: the status-line entry, its tooltip and the
 * name the event log uses. Every time is shown in local time. clockText drops the date when the
 * time falls on the same local day as `now`. stateText picks the phrase for the service state, so
 * the entry and the tooltip always agree on it.
 */
#include "link/station_status.h"

#include <cstdio>
#include <ctime>

namespace txfile {
namespace {

// localtime_r fills the caller's tm instead of the shared static buffer that localtime uses, so
// calls from several threads do not overwrite each other.
std::tm localTm(WallTime t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  return tm;
}

// "14:31:05", or "12-16 14:31:05" when it is not the day of `now`.
std::string clockText(WallTime t, WallTime now) {
  const std::tm tm = localTm(t);
  const std::tm today = localTm(now);
  char text[32];
  // Both the year and the day of the year must match; comparing tm_yday alone would count the same
  // day a year earlier as today. tm_mon counts from 0, which is why the other branch prints tm_mon
  // + 1: December (11) shows as "12".
  if (tm.tm_year == today.tm_year && tm.tm_yday == today.tm_yday)
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  else
    std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string stateText(const StationStatus& s, WallTime now) {
  switch (s.service) {
    case StationService::kNotOpened:
      return "未能打开";
    case StationService::kServed:
      return "正常";
    case StationService::kLost:
      return clockText(s.since, now) + "起中断，正在重试";
    case StationService::kBack:
      return clockText(s.since, now) + "起恢复";
  }
  // This is reached only when `service` holds a value outside the four enumerators, and then the
  // state text is empty.
  return {};
}

}  // namespace

std::string stationEntryText(const StationStatus& status, WallTime now) {
  return "基站" + std::to_string(status.stationNumber) + " COM" +
         std::to_string(status.portNumber) + " " + stateText(status, now);
}

std::string stationEntryTip(const StationStatus& status, std::string_view device,
                            const std::vector<uint8_t>& handsets, WallTime now) {
  std::string tip = "基站" + std::to_string(status.stationNumber) + "，COM" +
                    std::to_string(status.portNumber) + "（" + std::string(device) + "）\n";
  tip += "状态：" + stateText(status, now);
  // The entry shows only when the station came back, so the tooltip adds when it was lost.
  if (status.service == StationService::kBack)
    tip += "（" + clockText(status.lostAt, now) + "中断过）";
  if (status.losses > 0) tip += "，共中断" + std::to_string(status.losses) + "次";
  tip += "\n最后收到帧：" + (status.lastFrame ? clockText(*status.lastFrame, now) : "无");
  tip += "\n点菜机：";
  if (handsets.empty()) tip += "无";
  for (size_t i = 0; i < handsets.size(); ++i) {
    char number[8];
    // %03d pads a handset number to three digits, so 7 prints as "007".
    std::snprintf(number, sizeof number, "%03d", handsets[i]);
    tip += (i == 0 ? "" : "、") + std::string(number);
  }
  tip += "\n" + counterTip(status.counters);
  return tip;
}

std::string stationEventName(const StationStatus& status) {
  return "station " + std::to_string(status.stationNumber) + " (slot " +
         std::to_string(status.slot) + ", COM" + std::to_string(status.portNumber) + ")";
}

}  // namespace txfile
