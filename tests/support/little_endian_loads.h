#pragma once
// Little-endian integers read back out of byte strings, for the readers of the test records
// (radiotest/little_endian.h writes them). Loads take the position from the caller, who has
// checked the bounds.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace txfile::testing::le {

inline uint8_t load8(std::string_view in, size_t pos) {
  return static_cast<uint8_t>(in[pos]);
}

inline uint16_t load16(std::string_view in, size_t pos) {
  return static_cast<uint16_t>(load8(in, pos) | (load8(in, pos + 1) << 8));
}

inline uint32_t load32(std::string_view in, size_t pos) {
  return load16(in, pos) | (static_cast<uint32_t>(load16(in, pos + 2)) << 16);
}

}  // namespace txfile::testing::le
