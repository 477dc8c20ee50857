#pragma once
// The trace (TXFILE_TRACE=1): lines on standard error for whoever must find out what went
// over the radio and to the host. Every line begins with the local wall-clock time
// (local_time.h) and " txfile: trace: ", so that it lines up with the event log, the
// simulators' output and the host's own log; under the journal it is of priority debug.
// Lines go through the event log's writer (event_log.h): tracing never makes a port's
// monitor wait for whoever reads standard error.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/local_time.h"

namespace txfile {

// Read once from the environment: TXFILE_TRACE=1.
bool traceEnabled();

// Writes "<time> txfile: trace: " for the moment `at` into buf without allocating; returns its
// length (cut to cap - 1 when it does not fit; buf is always terminated).
size_t formatTracePrefix(char* buf, size_t cap, WallTime at);

// Queues "<time> txfile: trace: <text>" for now, when tracing is on.
void traceLine(std::string_view text);
// Queues a line formatted with formatTracePrefix, when tracing is on; no allocation.
void traceFormatted(std::string_view line);

}  // namespace txfile
