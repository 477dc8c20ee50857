#pragma once
// Turns a header text (kind, sequence number, destination, source and payload as hex digit
// pairs) into a station frame: FD, L = bytes + 3, the bytes, checksum, FE.

#include <string_view>

#include "link/station_frame.h"

namespace txfile {

class MessageBoxes;

enum class EncodeStatus {
  kOk,
  kTooLong,    // more than 397 digits: L would exceed 201
  kOddLength,  // an odd number of digits
  kNotHex,     // a character other than a digit pair or a space between pairs
};

inline constexpr std::string_view kTooLongText = "发送数据的长度超过限制！";
inline constexpr std::string_view kOddLengthText = "发送数据的长度错误！";

// Writes the frame into `out` (nothing allocated). On refusal `out` is left empty.
EncodeStatus encodeFrame(std::string_view headerText, FrameBuffer& out);

// Shows the box that goes with a refusal. Text that is not hex is never produced by the
// program itself, so it refuses silently.
void reportRefusal(EncodeStatus status, MessageBoxes& boxes);

}  // namespace txfile
