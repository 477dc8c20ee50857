#pragma once
// The wall-clock time as every line on standard error begins and as the simulators print it:
// ISO 8601, local time, milliseconds and the offset from UTC ("2026-12-17T14:31:05.123+01:00"),
// so that the gateway's lines, the simulators' and the host's log line up with each other and
// with what a waiter says happened at 14:31.

#include <chrono>
#include <cstddef>
#include <string>

namespace txfile {

using WallTime = std::chrono::system_clock::time_point;

// Writes the time into buf without allocating; returns its length (cut to cap - 1 when it does
// not fit; buf is always terminated).
size_t formatLocalTime(char* buf, size_t cap, WallTime at);
std::string localTimeText(WallTime at);

}  // namespace txfile
