// The base-station file's line rules.

#include <gtest/gtest.h>

#include "link/base_station_file.h"
#include "support/test_support.h"

namespace txfile {
namespace {

TEST(BaseStationFile, LineRules) {
  struct Case {
    const char* line;
    bool accepted;
    int station;
    int port;
  } cases[] = {
      {"1COM 3", true, 1, 3},      {"2\xBB\xF9\xD5\xBE  12x4", true, 2, 12},  // GBK bytes
      {"3abcd   17", true, 3, 17}, {"Xabcd5", true, 0, 5},
      {"1abc", true, 1, 0},        {"1ab", false, 0, 0},
      {"9abcd300", true, 9, 300},  {"4abcd99999999999", true, 4, 2147483647},
      {"5abcd 7 8", true, 5, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto parsed = parseBaseStationLine(c.line);
    ASSERT_EQ(parsed.has_value(), c.accepted);
    if (!parsed) continue;
    EXPECT_EQ(parsed->raw, c.line);
    EXPECT_EQ(parsed->stationNumber, c.station);
    EXPECT_EQ(parsed->portNumber, c.port);
  }
}

TEST(BaseStationFile, AtMostEightLinesShortOnesTakeNoSlot) {
  std::string text = "\r\n1COM 3\r\nab\n\n";
  for (int i = 2; i <= 10; ++i)
    text += std::to_string(i % 10) + "COM " + std::to_string(i + 256) + "\r\n";
  auto lines = parseBaseStationText(text);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0].raw, "1COM 3");
  EXPECT_EQ(lines[7].raw, "8COM 264");

  SlotTable slots = slotTableFrom(lines);
  EXPECT_EQ(slots.count, 8);
  EXPECT_EQ(slots.port[1], 2);  // 258: the low byte maps received bytes
  EXPECT_EQ(slots.station[7], 8);
  EXPECT_EQ(lines[1].portNumber, 258);  // the full value opens the port

  testing::TempDir dir;
  testing::writeFile(dir.path() + "b.txt", text);
  auto read = readBaseStationFile(dir.path() + "b.txt");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), 8u);
  EXPECT_EQ(read->back().raw, "8COM 264");
  EXPECT_FALSE(readBaseStationFile(dir.path() + "missing.txt").has_value());
}

}  // namespace
}  // namespace txfile
