#pragma once
// What the power-on reply reads from the exchange files.

#include <array>
#include <cstdint>
#include <string>

namespace txfile {

class PowerOnInfo {
 public:
  virtual ~PowerOnInfo() = default;
  // The first line of the hotel-name file centred in 20 bytes (20 spaces, with its box,
  // when the file cannot be read).
  virtual std::array<uint8_t, 20> hotelNameField() = 0;
  // The 14-character version stamp ("20100211130300", with its box, when the file is
  // missing or its first line is not 14 characters long).
  virtual std::string versionStamp() = 0;
};

}  // namespace txfile
