#pragma once
// Little-endian integers in byte strings: the compound file and BIFF8 store every number
// this way. Stores take the position from the caller, whose string is long enough. (The
// tests' readers load them: tests/support/little_endian_loads.h.)

#include <cstddef>
#include <cstdint>
#include <string>

namespace txfile::le {

inline void append8(std::string& out, uint8_t v) {
  out += static_cast<char>(v);
}

inline void append16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

inline void append32(std::string& out, uint32_t v) {
  append16(out, static_cast<uint16_t>(v & 0xFFFF));
  append16(out, static_cast<uint16_t>(v >> 16));
}

inline void store16(std::string& out, size_t pos, uint16_t v) {
  out[pos] = static_cast<char>(v & 0xFF);
  out[pos + 1] = static_cast<char>(v >> 8);
}

inline void store32(std::string& out, size_t pos, uint32_t v) {
  store16(out, pos, static_cast<uint16_t>(v & 0xFFFF));
  store16(out, pos + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace txfile::le
