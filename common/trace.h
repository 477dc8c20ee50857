#pragma once
// The trace (TXFILE_TRACE=1): lines on standard error for whoever must find out what went
// over the radio and to the host. Every line begins "txfile: <ms> trace: ", <ms> being the
// system's monotonic clock (CLOCK_MONOTONIC, as std::chrono::steady_clock) in milliseconds
// with three decimals, so lines of the link and of the host exchange, and of other programs
// printing the same clock, line up.

#include <cstddef>
#include <string>

#include "common/clock.h"

namespace txfile {

// Read once from the environment: TXFILE_TRACE=1.
bool traceEnabled();

// Writes "txfile: <ms> trace: " for the moment `at` into buf without allocating; returns its
// length (cut to cap - 1 when it does not fit; buf is always terminated).
size_t formatTracePrefix(char* buf, size_t cap, TimePoint at);

// Writes "txfile: <ms> trace: <text>\n" for now as one write(2), when tracing is on; lines
// from several threads stay whole.
void traceLine(const std::string& text);

}  // namespace txfile
