#pragma once
// TXFILE_TRACE=1 writes every station frame received and sent to standard error as one
// line: "2026-12-17T14:31:05.123+01:00 txfile: trace: rx slot 0 port 3: FD 0D 01 ... FE (ack 05
// from 12345678)".
// After the bytes, what they are: the frame's kind (data, ack, query, answer, or kind XX), its
// sequence number and source address in hex, and for a data frame the message type (its
// first payload byte); then what the link counted it as, when anything ("checksum error",
// "resend 3"). What the link counts without a frame of its own to show (bytes skipped, a
// partial frame dropped, a duplicate, a frame the queue had no room for) has a line of its own:
// "... txfile: trace: slot 0 port 3: oversize frame dropped, 222 bytes". The field's first
// tool when a radio misbehaves.

#include <cstddef>
#include <cstdint>

#include "common/local_time.h"
#include "common/trace.h"

namespace txfile {

enum class TraceDirection { kReceived, kSent };

// Formats the line (without a line break) into buf without allocating; returns its length, cut
// to cap - 1 when it does not fit. `note`, when given, ends the line.
size_t formatTraceLine(char* buf, size_t cap, WallTime at, TraceDirection dir, int slot, int port,
                       const uint8_t* bytes, size_t n, const char* note = nullptr);

// Writes the line for now when tracing is on.
void traceFrame(TraceDirection dir, int slot, int port, const uint8_t* bytes, size_t n,
                const char* note = nullptr);

// Writes "slot <slot> port <port>: " and the formatted text for now when tracing is on; no
// allocation.
void traceLinkEvent(int slot, int port, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace txfile
