#pragma once
// How each base station is being served, for the operator (the main window's status line: an
// entry per station, its tooltip) and for whoever watches from afar (the event log, the
// metrics). A port that fails and comes back is told apart from one that is still failing:
// "lost since 14:31:05, trying again" turns into "served again since 14:31:20" while the
// failure's box may still be open.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/local_time.h"
#include "link/station_counters.h"

namespace txfile {

enum class StationService : uint8_t {
  kNotOpened,  // its port could not be opened at start-up
  kServed,     // served since start-up
  kLost,       // its device went away at `since`; opened again as soon as it is back
  kBack,       // served again since `since`, after its device was lost at `lostAt`
};

struct StationStatus {
  int slot = 0;
  int stationNumber = 0;
  int portNumber = 0;
  StationService service = StationService::kNotOpened;
  WallTime since{};
  WallTime lostAt{};
  uint64_t losses = 0;                // times its device went away
  std::optional<WallTime> lastFrame;  // the last frame heard with a right checksum
  StationCounters counters;

  bool served() const {
    return service == StationService::kServed || service == StationService::kBack;
  }
};

// The entry of the status line: "基站2 COM4 正常", "基站2 COM4 14:31:05起中断，正在重试",
// "基站2 COM4 14:31:20起恢复", "基站2 COM4 未能打开". Times of another day than `now`'s carry
// their date ("12-16 14:31:05").
std::string stationEntryText(const StationStatus& status, WallTime now);
// Its tooltip: the station, its port and `device` (deviceDescription), its state in full, the
// last frame heard, the handsets heard through it (`handsets`, three digits each) and the
// counters (counterTip).
std::string stationEntryTip(const StationStatus& status, std::string_view device,
                            const std::vector<uint8_t>& handsets, WallTime now);

// "station 2 (slot 1, COM4)", as the event log names a station.
std::string stationEventName(const StationStatus& status);

}  // namespace txfile
