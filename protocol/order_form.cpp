/*
 * Renders an order's raw data as the host's fixed-width text form in OrderForm's own buffer.
 * build() drives a Writer cursor that copies byte ranges, pads with spaces and ends lines with CR
 * LF. It writes a first line with the handset number, a head line, then one line per whole item
 * that repeats the head's first 7 bytes and the order identifier.
 */
#include "protocol/order_form.h"

#include <algorithm>
#include <cstdio>

#include "common/big_endian.h"

namespace txfile {
namespace {

// Writes forward with no bounds check; build's size and item limits keep every write within
// kCapacity.
class Writer {
 public:
  explicit Writer(std::span<uint8_t> out) : out_(out) {}
  void copy(std::span<const uint8_t> b) {
    pos_ = std::copy(b.begin(), b.end(), out_.begin() + pos_) - out_.begin();
  }
  void spaces(size_t n) { fill(' ', n); }
  void fill(uint8_t c, size_t n) {
    std::fill_n(out_.begin() + pos_, n, c);
    pos_ += static_cast<std::ptrdiff_t>(n);
  }
  void text(const char* s, size_t n) {
    std::copy_n(s, n, out_.begin() + pos_);
    pos_ += static_cast<std::ptrdiff_t>(n);
  }
  void lineEnd() { text("\r\n", 2); }
  size_t size() const { return static_cast<size_t>(pos_); }

 private:
  std::span<uint8_t> out_;
  std::ptrdiff_t pos_ = 0;
};

// Four big-endian counts, each the first three characters of "%03d" with "000" as three
// spaces; a field whose first byte is 4 or more is text and is copied as it is.
void countField(Writer& w, std::span<const uint8_t, 8> b) {
  if (b[0] >= 4) {
    w.copy(b);
    w.spaces(4);
    return;
  }
  for (size_t i = 0; i < 8; i += 2) {
    unsigned value = be::load16(&b[i]);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", value);
    // Example: 7 prints 007, 0 gives three spaces, and 1234 is cut to 123.
    if (digits[0] == '0' && digits[1] == '0' && digits[2] == '0')
      w.spaces(3);
    else
      w.text(digits, 3);
  }
}

}  // namespace

std::span<const uint8_t> OrderForm::build(uint8_t handset, std::span<const uint8_t> data) {
  if (data.size() < kHeadSize) return {};
  // Example: 67 bytes give (67 - 27) / 20 = 2 items; at most 49 fit a request slot.
  size_t items = (data.size() - kHeadSize) / kItemSize;
  if (items > kMaxItems) return {};
  auto headStart = data.subspan(0, 7);
  auto orderId = data.subspan(7, 8);
  Writer w(buffer_);

  char first[16];
  // A handset number is at most 255, so the text is exactly 8 characters, and 10 with CR LF as
  // kFirstLineSize counts.
  std::snprintf(first, sizeof first, "DC   %03u", static_cast<unsigned>(handset));
  w.text(first, 8);
  w.lineEnd();

  w.copy(headStart);
  w.spaces(12);
  w.copy(data.subspan(15, 12));
  w.spaces(6);
  w.copy(orderId);
  w.lineEnd();

  for (size_t j = 0; j < items; ++j) {
    auto item = data.subspan(kHeadSize + kItemSize * j, kItemSize);
    w.copy(headStart);
    w.spaces(1);
    w.copy(item.subspan(0, 5));
    w.spaces(1);
    w.copy(item.subspan(5, 4));
    w.spaces(1);
    countField(w, item.subspan<9, 8>());
    w.spaces(1);
    w.copy(item.subspan(17, 2));
    w.spaces(1);
    w.copy(item.subspan(19, 1));
    w.spaces(1);
    w.copy(orderId);
    w.lineEnd();
  }
  return std::span<const uint8_t>(buffer_.data(), w.size());
}

}  // namespace txfile
