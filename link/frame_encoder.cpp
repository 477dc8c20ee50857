#include "link/frame_encoder.h"

#include "common/hex_text.h"
#include "common/message_boxes.h"

namespace txfile {

EncodeStatus encodeFrame(std::string_view headerText, FrameBuffer& out) {
  out.size = 0;
  // Spaces only ever stand between digit pairs, so they take no part in the length.
  size_t digits = 0;
  for (char c : headerText)
    if (c != ' ') ++digits;
  const size_t n = digits / 2;
  const size_t length = n + 3;
  if (length > static_cast<size_t>(kMaxSentLength)) return EncodeStatus::kTooLong;
  if (digits % 2 != 0) return EncodeStatus::kOddLength;

  long parsed = parseHex(headerText, std::span<uint8_t>(out.bytes.data() + 2, n));
  if (parsed != static_cast<long>(n)) return EncodeStatus::kNotHex;

  out.bytes[0] = kFrameStart;
  out.bytes[1] = static_cast<uint8_t>(length);
  unsigned sum = 0;
  for (size_t i = 0; i < n + 2; ++i) sum += out.bytes[i];
  out.bytes[n + 2] = static_cast<uint8_t>(sum >> 8);
  out.bytes[n + 3] = static_cast<uint8_t>(sum & 0xFF);
  out.bytes[n + 4] = kFrameEnd;
  out.size = n + 5;
  return EncodeStatus::kOk;
}

void reportRefusal(EncodeStatus status, MessageBoxes& boxes) {
  if (status == EncodeStatus::kTooLong) boxes.show(kTooLongText);
  if (status == EncodeStatus::kOddLength) boxes.show(kOddLengthText);
}

}  // namespace txfile
