#pragma once
// BIFF8 record types and fixed values shared by the workbook writer and reader. A record is
// a 16-bit type, a 16-bit data length and the data, all little-endian.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace txfile::biff8 {

inline constexpr std::u16string_view kStreamName = u"Workbook";

inline constexpr size_t kRecordHeaderSize = 4;
inline constexpr size_t kMaxRecordData = 8224;

inline constexpr uint16_t kEof = 0x000A;
inline constexpr uint16_t kContinue = 0x003C;
inline constexpr uint16_t kWindow1 = 0x003D;
inline constexpr uint16_t kCodePage = 0x0042;
inline constexpr uint16_t kBoundSheet8 = 0x0085;
inline constexpr uint16_t kFont = 0x0031;
inline constexpr uint16_t kSst = 0x00FC;
inline constexpr uint16_t kLabelSst = 0x00FD;
inline constexpr uint16_t kExtSst = 0x00FF;
inline constexpr uint16_t kXf = 0x00E0;
inline constexpr uint16_t kDimensions = 0x0200;
inline constexpr uint16_t kRow = 0x0208;
inline constexpr uint16_t kWindow2 = 0x023E;
inline constexpr uint16_t kStyle = 0x0293;
inline constexpr uint16_t kBof = 0x0809;

// Cell records that hold something other than a shared text.
inline constexpr uint16_t kFormula = 0x0006;
inline constexpr uint16_t kMulRk = 0x00BD;
inline constexpr uint16_t kNumber = 0x0203;
inline constexpr uint16_t kLabel = 0x0204;
inline constexpr uint16_t kBoolErr = 0x0205;
inline constexpr uint16_t kRk = 0x027E;

inline constexpr uint16_t kBiff8Version = 0x0600;
inline constexpr uint16_t kGlobalsSubstream = 0x0005;
inline constexpr uint16_t kWorksheetSubstream = 0x0010;
inline constexpr uint16_t kUtf16CodePage = 1200;

// Option byte of a string: bit 0 set means two bytes per character.
inline constexpr uint8_t kHighByte = 0x01;
inline constexpr uint8_t kExtString = 0x04;
inline constexpr uint8_t kRichString = 0x08;

inline constexpr size_t kMaxRows = 65536;
inline constexpr size_t kMaxColumns = 256;

}  // namespace txfile::biff8
