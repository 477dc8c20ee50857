/*
 * Builds the simulated handset's order bytes and parses back the order form that the gateway
 * writes for the host. orderData writes fixed-width fields padded with spaces. parseOrderForm
 * checks the first line, then walks 47-byte CR LF lines in which every item line must repeat the
 * head line's order identifier.
 */
#include "sim/order_data.h"

#include <cstdio>

namespace txfile::sim {
namespace {

constexpr size_t kFirstLineBytes = 10;  // "DC   hhh" CR LF
constexpr size_t kFormLineBytes = 47;   // head and item lines, CR LF included

// Pads with spaces up to width and cuts any longer text, so each field takes exactly width bytes.
void putText(std::vector<uint8_t>& out, std::string_view text, size_t width) {
  for (size_t i = 0; i < width; ++i)
    out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : ' ');
}

std::string trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return std::string(s);
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The first number of a count field: three digits, or blanks for zero; a field copied
// as text holds its number in its first eight bytes.
unsigned countOf(std::string_view field) {
  std::string_view first = field.substr(0, 3);
  if (first == "   ") return 0;
  // Three leading digits followed by a non-blank tail at bytes 8-11 are taken as the count on
  // their own. Otherwise the count is the run of leading digits in the first eight bytes, so "12
  // " gives 12.
  if (allDigits(first) && field.substr(8, 4) != "    ")
    return static_cast<unsigned>(std::stoul(std::string(first)));
  unsigned n = 0;
  for (char c : field.substr(0, 8)) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

}  // namespace

std::vector<uint8_t> orderData(uint8_t handset, std::string_view orderId, std::string_view waiter,
                               const std::vector<OrderItem>& items) {
  std::vector<uint8_t> d;
  // A uint8_t handset has at most three digits, so "T%03u" fits eight bytes with the NUL; putText
  // writes 7 bytes, so "T005" is followed by three spaces.
  char table[8];
  std::snprintf(table, sizeof table, "T%03u", handset);
  putText(d, table, 7);
  putText(d, orderId, kOrderIdBytes);
  putText(d, waiter, 12);
  for (const OrderItem& item : items) {
    putText(d, item.dish, kDishCodeBytes);
    putText(d, "", 4);
    // The count is clipped to 0xFFFF and written big-endian, then six zero bytes and "000" follow,
    // for 5 + 4 + 2 + 6 + 3 = 20 bytes per item.
    unsigned count = item.count > 0xFFFF ? 0xFFFF : item.count;
    d.push_back(static_cast<uint8_t>(count >> 8));
    d.push_back(static_cast<uint8_t>(count & 0xFF));
    d.insert(d.end(), 6, 0);
    putText(d, "000", 3);
  }
  return d;
}

std::optional<OrderForm> parseOrderForm(std::string_view b, std::string* why) {
  auto fail = [why](std::string reason) -> std::optional<OrderForm> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  // The first line is exactly 10 bytes: "DC", three spaces, three digits and CR LF.
  if (b.size() < kFirstLineBytes || b.substr(0, 5) != "DC   " || b.substr(8, 2) != "\r\n" ||
      !allDigits(b.substr(5, 3)))
    return fail("first line is not \"DC\", three spaces, three digits and CR LF");
  OrderForm form;
  form.handset = std::stoi(std::string(b.substr(5, 3)));
  std::string_view rest = b.substr(kFirstLineBytes);
  if (rest.size() < kFormLineBytes) return fail("no head line");
  // The whole form must be 10 bytes plus 47 per line, with the head line included, which is why
  // the reason text says 57 plus 47 per item.
  if (rest.size() % kFormLineBytes != 0)
    return fail("length " + std::to_string(b.size()) + " is not 57 + 47 per item");
  std::string_view head = rest.substr(0, kFormLineBytes);
  if (head.substr(45) != "\r\n") return fail("head line does not end in CR LF");
  form.table = trimRight(head.substr(0, 7));
  form.waiter = trimRight(head.substr(19, 12));
  // The identifier is not trimmed, so each item line's identifier must match it byte for byte.
  form.orderId = std::string(head.substr(37, 8));
  for (size_t at = kFormLineBytes; at < rest.size(); at += kFormLineBytes) {
    std::string_view line = rest.substr(at, kFormLineBytes);
    // The head line is at offset 0, so item lines are numbered from 1.
    size_t number = at / kFormLineBytes;
    if (line.substr(45) != "\r\n")
      return fail("item line " + std::to_string(number) + " does not end in CR LF");
    if (line.substr(37, 8) != form.orderId)
      return fail("item line " + std::to_string(number) + " carries another order identifier");
    OrderFormItem item;
    item.dish = trimRight(line.substr(8, 5));
    item.countField = std::string(line.substr(19, 12));
    item.count = countOf(item.countField);
    form.items.push_back(std::move(item));
  }
  return form;
}

}  // namespace txfile::sim
