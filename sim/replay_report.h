#pragma once
// How txfile-stations --replay says what it found: a line of text per difference for a person,
// or one JSON object per difference with --json, and the summary at the end.
//
//   2024-05-17T12:31:05.123+08:00 station 1, handset 005 (A0000005): reply (AppID 8, page 1 of
//   1) differs: text: the capture has "1 点菜成功", the gateway sent "0 暂停点菜"
//   [day.pcapng packet 1234]

#include <cstdint>
#include <string>

#include "common/json_line.h"

#include "sim/replay_plan.h"
#include "sim/replay_stations.h"

namespace txfile::sim {

// A capture time as the gateway's trace writes times (ISO 8601, local, ms, offset).
std::string captureTimeText(uint64_t ns);

std::string differenceText(const ReplayDifference& d, const ReplayPlan& plan);
// Adds the difference's fields to a JSON event.
void addDifference(JsonObject& event, const ReplayDifference& d, const ReplayPlan& plan);

}  // namespace txfile::sim
