/*
 * Lays out a station frame in the caller's fixed buffer in one pass; the length byte and the
 * checksum both follow from the payload size.
 */
#include "link/frame_encoder.h"

#include <algorithm>

#include "common/big_endian.h"

namespace txfile {

bool encodeFrame(const FrameFields& fields, FrameBuffer& out) {
  out.size = 0;
  const size_t n = fields.payload.size();
  if (n > kMaxSentPayload) return false;
  uint8_t* p = out.bytes.data();
  p[0] = kFrameStart;
  p[1] = static_cast<uint8_t>(kMinFrameSize - 2 + n);
  p[kOffKind] = fields.kind;
  p[kOffSequence] = fields.sequence;
  std::copy(fields.destination.begin(), fields.destination.end(), p + kOffDestination);
  std::copy(fields.source.begin(), fields.source.end(), p + kOffSource);
  std::copy(fields.payload.begin(), fields.payload.end(), p + kOffPayload);
  const size_t summed = kOffPayload + n;
  unsigned sum = 0;
  // The sum runs from FD through the last payload byte and keeps its low 16 bits: a sum of 0x11234
  // is stored as 12 34.
  for (size_t i = 0; i < summed; ++i) sum += p[i];
  be::store16(p + summed, static_cast<uint16_t>(sum));
  p[summed + 2] = kFrameEnd;
  // Two checksum bytes plus FE follow the summed bytes.
  out.size = summed + 3;
  return true;
}

}  // namespace txfile
