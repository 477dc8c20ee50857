#pragma once
// The order form of a request file: what the host reads for an order request (AppID 8).
// The order's data is a 27-byte head and 20-byte items; the form is a first line, a head
// line and one item line per item, each ending in CR LF.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace txfile {

// A request slot's data area; the order form is sized for the most items it can hold.
inline constexpr size_t kRequestDataSize = 1026;

class OrderForm {
 public:
  static constexpr size_t kHeadSize = 27;
  static constexpr size_t kItemSize = 20;
  static constexpr size_t kFirstLineSize = 10;
  static constexpr size_t kLineSize = 47;
  static constexpr size_t kMaxItems = (kRequestDataSize - kHeadSize) / kItemSize;
  static constexpr size_t kCapacity = kFirstLineSize + kLineSize * (1 + kMaxItems);

  // Builds the form for `handset` from the order's data: every whole item gets its line
  // (bytes after the last whole item are ignored). Returns the form, which stays valid
  // until the next build, or an empty span when the data is shorter than the head or
  // holds more items than a request slot can.
  std::span<const uint8_t> build(uint8_t handset, std::span<const uint8_t> data);

 private:
  std::array<uint8_t, kCapacity> buffer_{};
};

}  // namespace txfile
