#pragma once
// TXFILE_TRACE=1: what the gateway does, line by line on standard error, for the field.
// Every line begins "txfile: trace: "; the ones that carry a time give it as
// traceMilliseconds().

#include <cstdint>
#include <string_view>

namespace txfile {

// Read once from the environment.
bool traceEnabled();

// Milliseconds of the system's monotonic clock (since boot): the same in every process, so a
// trace can be laid beside the simulators' events.
int64_t traceMilliseconds();

// Writes "txfile: trace: <ms> <what>" as one line when tracing is on.
void traceEvent(std::string_view what);

}  // namespace txfile
