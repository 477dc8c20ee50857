#pragma once
// Builds a station frame from its fields: FD, L = 10 + payload + 3, kind, sequence number,
// destination, source, payload, the additive checksum (high byte first), FE.

#include "link/station_frame.h"

namespace txfile {

// Writes the frame into `out` (nothing allocated). False, with `out` left empty, when the
// payload is longer than kMaxSentPayload (188 bytes): L would exceed 201.
bool encodeFrame(const FrameFields& fields, FrameBuffer& out);

}  // namespace txfile
