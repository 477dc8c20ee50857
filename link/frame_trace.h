#pragma once
// TXFILE_TRACE=1 writes every station frame received and sent to standard error as one
// line: "2026-12-17T14:31:05.123+01:00 txfile: trace: rx slot 0 port 3: FD 0D 01 ... FE (ack 05
// from 12345678)".
// After the bytes, what they are: the frame's kind (data, ack, query, answer, or kind XX), its
// sequence number and source address in hex, and for a data frame the message type (its
// first payload byte). The field's first tool when a radio misbehaves.

#include <cstddef>
#include <cstdint>

#include "common/local_time.h"
#include "common/trace.h"

namespace txfile {

enum class TraceDirection { kReceived, kSent };

// Formats the line (without a line break) into buf without allocating; returns its length, cut
// to cap - 1 when it does not fit.
size_t formatTraceLine(char* buf, size_t cap, WallTime at, TraceDirection dir, int slot, int port,
                       const uint8_t* bytes, size_t n);

// Writes the line for now when tracing is on.
void traceFrame(TraceDirection dir, int slot, int port, const uint8_t* bytes, size_t n);

}  // namespace txfile
