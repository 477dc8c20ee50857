#pragma once
// A handset's 4-byte radio address, held and compared in wire order.

#include <array>
#include <cstdint>

namespace txfile {

using Address = std::array<uint8_t, 4>;

// The gateway's own address: handsets send their data frames to it.
inline constexpr Address kOwnAddress{0, 0, 0, 0};
// A handset not heard from since start-up has this address in the handset table.
inline constexpr Address kUnknownAddress{0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace txfile
