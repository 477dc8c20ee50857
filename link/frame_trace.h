#pragma once
// TXFILE_TRACE=1 writes every station frame received and sent to standard error as one
// line: "txfile: trace: rx slot 0 port 3: FD 0D 01 ...". The field's first tool when a
// radio misbehaves.

#include <cstddef>
#include <cstdint>

#include "common/trace.h"

namespace txfile {

enum class TraceDirection { kReceived, kSent };

// Formats the line (with its '\n') into buf without allocating; returns its length, cut
// to cap - 1 when it does not fit.
size_t formatTraceLine(char* buf, size_t cap, TraceDirection dir, int slot, int port,
                       const uint8_t* bytes, size_t n);

// Writes the line when tracing is on.
void traceFrame(TraceDirection dir, int slot, int port, const uint8_t* bytes, size_t n);

}  // namespace txfile
