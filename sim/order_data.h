#pragma once
// Orders both ways: the data bytes a handset sends for an order (a 27-byte head with the
// order identifier at bytes 7-14, then one 20-byte item per dish), and the order form the
// gateway writes for the host from them (CR LF lines: "DC   hhh", a 47-byte head line and
// one 47-byte line per item).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace txfile::sim {

inline constexpr size_t kOrderHeadBytes = 27;
inline constexpr size_t kOrderItemBytes = 20;
inline constexpr size_t kOrderIdBytes = 8;
inline constexpr size_t kDishCodeBytes = 5;

struct OrderItem {
  std::string dish;  // up to 5 characters
  unsigned count = 1;
};

// The simulated handset's order: head bytes 0-6 name the table ("T" and the handset
// number), 15-26 the waiter; each item is the dish code, four spaces, the count as the
// first of four big-endian 16-bit numbers, "00" and "0".
std::vector<uint8_t> orderData(uint8_t handset, std::string_view orderId, std::string_view waiter,
                               const std::vector<OrderItem>& items);

struct OrderFormItem {
  std::string dish;        // item bytes 0-4, trailing spaces cut
  std::string countField;  // the 12-byte count field as written
  unsigned count = 0;      // its first number (0 when it holds none)
};

struct OrderForm {
  int handset = 0;
  std::string table;    // head bytes 0-6, trailing spaces cut
  std::string waiter;   // head bytes 15-26, trailing spaces cut
  std::string orderId;  // head bytes 7-14
  std::vector<OrderFormItem> items;
};

// Parses an order form; nullopt with the reason in *why when it is not one.
std::optional<OrderForm> parseOrderForm(std::string_view bytes, std::string* why);

}  // namespace txfile::sim
