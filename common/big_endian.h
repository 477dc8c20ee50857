#pragma once
// Big-endian 16-bit numbers in byte strings: the radio carries every multi-byte number this way
// (the handset messages' fields, the station frame's checksum). The caller has checked that
// both bytes are there.

#include <cstdint>

namespace txfile::be {

inline constexpr uint16_t load16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

inline constexpr void store16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v >> 8);
  at[1] = static_cast<uint8_t>(v & 0xFF);
}

}  // namespace txfile::be
