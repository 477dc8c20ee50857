/*
 * Checks that OrderForm::build turns order data into text lines. The data is a 27-byte head
 * followed by 20-byte items. The output is a first line with the handset number in three digits, a
 * head line, and one 47-byte line for each whole item. The helpers assemble the head and items
 * from fixed text, so each test varies only the 8 count bytes or the number of items.
 */
#include "protocol/order_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace txfile {
namespace {

std::string str(std::span<const uint8_t> b) {
  return std::string(b.begin(), b.end());
}

// A 27-byte head: bytes 0-6 "T012AB1", order identifier "20240101", bytes 15-26 "waiter-07 x9".
std::vector<uint8_t> head() {
  std::string h =
      "T012AB1"
      "20240101"
      "waiter-07 x9";
  return std::vector<uint8_t>(h.begin(), h.end());
}

// An item: code "10023", unit "PORT", count bytes as given, taste "HT", flag "Y".
void addItem(std::vector<uint8_t>& d, std::vector<uint8_t> count) {
  // Each item is 20 bytes: 5 code, 4 unit, 8 count, 2 taste and 1 flag.
  std::string code = "10023PORT";
  d.insert(d.end(), code.begin(), code.end());
  d.insert(d.end(), count.begin(), count.end());
  for (char c : std::string("HTY")) d.push_back(static_cast<uint8_t>(c));
}

TEST(OrderForm, TwoItemsByteForByte) {
  std::vector<uint8_t> d = head();
  addItem(d, {0x00, 0x02, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x00});
  addItem(d, {0x35, 0x2E, 0x35, 0x6B, 0x67, 0x20, 0x20, 0x78});
  // 27 + 2 × 20 = 67 input bytes. The output is a 10-byte first line, a 47-byte head line and 2 ×
  // 47 item bytes, 151 in all.
  ASSERT_EQ(d.size(), 67u);
  OrderForm form;
  std::string out = str(form.build(7, d));
  EXPECT_EQ(out.size(), 151u);
  EXPECT_EQ(out,
            "DC   007\r\n"
            "T012AB1            waiter-07 x9      20240101\r\n"
            "T012AB1 10023 PORT 002   300    HT Y 20240101\r\n"
            "T012AB1 10023 PORT 5.5kg  x     HT Y 20240101\r\n");
}

// With a first count byte of 0x00 or 0x03, the 8 count bytes are read as four big-endian pairs,
// each printed in three characters. The first pair prints zero-padded, larger values keep their
// first three digits (1234, 65535 and 1000 give 123, 655 and 100), and zero pairs after the first
// print as spaces. With a first byte of 0x35, the bytes pass through as text, padded with four
// spaces.
TEST(OrderForm, CountField) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string field;
  } cases[] = {
      {{0x00, 0x02, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x00}, "002   300   "},
      {{0x00, 0x01, 0x04, 0xD2, 0xFF, 0xFF, 0x03, 0xE8}, "001123655100"},  // 1, 1234, 65535, 1000
      {{0x03, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A}, "102      010"},  // byte 9 = 3 is a number
      {{0x35, 0x00, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36},
       std::string("5\0"
                   "123456    ",
                   12)},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> d = head();
    addItem(d, c.bytes);
    OrderForm form;
    std::string out = str(form.build(1, d));
    ASSERT_EQ(out.size(), 104u);
    // The count field begins 19 characters into the first item line, after the 57 bytes of the
    // first two lines.
    EXPECT_EQ(out.substr(57 + 19, 12), c.field);
  }
}

TEST(OrderForm, EveryWholeItemGetsALineAndShortDataNone) {
  std::vector<uint8_t> d = head();
  for (int i = 0; i < 49; ++i) addItem(d, {0, 1, 0, 0, 0, 0, 0, 0});
  d.push_back('z');  // a partial item is ignored
  OrderForm form;
  std::string out = str(form.build(255, d));
  // 49 whole items give 57 + 47 × 49 bytes; the trailing 'z' adds nothing.
  EXPECT_EQ(out.size(), 57u + 47u * 49u);
  EXPECT_EQ(out.substr(out.size() - 47), "T012AB1 10023 PORT 001          HT Y 20240101\r\n");
  EXPECT_EQ(out.substr(0, 10), "DC   255\r\n");

  // Fewer than 27 bytes give no text; exactly the head gives only the first two lines.
  EXPECT_TRUE(form.build(1, std::span<const uint8_t>(d.data(), 26)).empty());
  EXPECT_EQ(form.build(1, std::span<const uint8_t>(d.data(), 27)).size(), 57u);
}

}  // namespace
}  // namespace txfile
