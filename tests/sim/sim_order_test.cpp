// Orders: the data a simulated handset sends and the order form the host reads.
#include <gtest/gtest.h>

#include "sim/order_data.h"

namespace txfile::sim {
namespace {

std::string line(std::string_view head7, std::string_view rest) {
  return std::string(head7) + std::string(rest);
}

// The worked example: an order of 27 + 2 x 20 bytes written as a 151-byte form, the first
// item with count bytes 00 02 00 00 01 2C 00 00 ("002   300   "), the second copied as text.
std::string workedForm() {
  std::string id = "AB123456";
  std::string form = "DC   012\r\n";
  form +=
      line("T012   ", std::string(12, ' ') + "001         " + std::string(6, ' ') + id + "\r\n");
  form += line("T012   ", " 20001      " + std::string("002   300   ") + " 00 0 " + id + "\r\n");
  form += line("T012   ",
               " 40001      " + std::string("5") + std::string(11, ' ') + " 00 0 " + id + "\r\n");
  return form;
}

TEST(SimOrderForm, ParsesTheWorkedExample) {
  std::string form = workedForm();
  ASSERT_EQ(form.size(), 151u);
  std::string why;
  auto parsed = parseOrderForm(form, &why);
  ASSERT_TRUE(parsed) << why;
  EXPECT_EQ(parsed->handset, 12);
  EXPECT_EQ(parsed->orderId, "AB123456");
  EXPECT_EQ(parsed->table, "T012");
  EXPECT_EQ(parsed->waiter, "001");
  ASSERT_EQ(parsed->items.size(), 2u);
  EXPECT_EQ(parsed->items[0].dish, "20001");
  EXPECT_EQ(parsed->items[0].countField, "002   300   ");
  EXPECT_EQ(parsed->items[0].count, 2u);
  EXPECT_EQ(parsed->items[1].dish, "40001");
  EXPECT_EQ(parsed->items[1].count, 5u);
}

TEST(SimOrderForm, RejectsWhatIsNotAnOrderForm) {
  std::string good = workedForm();
  std::string otherId = good;
  otherId[good.size() - 4] = 'X';
  const std::string cases[] = {
      "",
      "DC   01\r\n",                     // two digits
      "DC   012",                        // no head line
      good.substr(0, good.size() - 1),   // cut short
      good.substr(0, 57 + 20),           // half an item
      "DL   012\r\n" + good.substr(10),  // another kind
      otherId,                           // an item of another order
  };
  for (const std::string& bytes : cases) {
    std::string why;
    EXPECT_FALSE(parseOrderForm(bytes, &why)) << bytes;
    EXPECT_FALSE(why.empty());
  }
}

TEST(SimOrderData, LaysOutHeadAndItems) {
  auto d = orderData(5, "AB123456", "001", {{"20001", 2}, {"40001", 300}});
  ASSERT_EQ(d.size(), kOrderHeadBytes + 2 * kOrderItemBytes);
  std::string s(d.begin(), d.end());
  EXPECT_EQ(s.substr(0, 7), "T005   ");
  EXPECT_EQ(s.substr(7, 8), "AB123456");
  EXPECT_EQ(s.substr(15, 12), "001         ");
  EXPECT_EQ(s.substr(27, 5), "20001");
  // Count as the first of four big-endian 16-bit numbers.
  EXPECT_EQ(std::vector<uint8_t>(d.begin() + 47 + 9, d.begin() + 47 + 17),
            (std::vector<uint8_t>{0x01, 0x2C, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace txfile::sim
