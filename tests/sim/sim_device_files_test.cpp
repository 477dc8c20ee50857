// The station and handset files, read with the gateway's line rules, junk included.
#include <gtest/gtest.h>

#include "common/gbk.h"
#include "sim/device_files.h"
#include "tests/support/test_support.h"

namespace txfile::sim {
namespace {

using txfile::testing::TempDir;
using txfile::testing::writeFile;

TEST(SimDeviceFiles, StationLinesCountBytes) {
  TempDir dir;
  std::string path = dir.path() + "基站.txt";
  // Two GBK characters are the four free bytes; "1 站一 5" would put half a character
  // where the port begins, so that line has no port.
  writeFile(
      path,
      utf8ToGbk("1站一 3\r\n\r\nab\r\n2 S2 12x\nX站三  7\n1 站一 5\n4abcd 9\n5abcd\n6abcd 3\n"));
  StationFile f = readStationFile(path);
  ASSERT_TRUE(f.readable);
  ASSERT_EQ(f.stations.size(), 4u);
  EXPECT_EQ(f.stations[0].number, 1);
  EXPECT_EQ(f.stations[0].port, 3);
  EXPECT_EQ(f.stations[1].number, 2);
  EXPECT_EQ(f.stations[1].port, 12);
  EXPECT_EQ(f.stations[2].number, 0);  // not a digit
  EXPECT_EQ(f.stations[2].port, 7);
  EXPECT_EQ(f.stations[3].number, 4);
  EXPECT_EQ(f.stations[3].lineNumber, 7);
  // "ab" (short), X (not a digit), "1 站一 5" (no port), "5abcd" (no port), "6abcd 3" (port 3
  // again).
  EXPECT_EQ(f.warnings.size(), 5u);
}

TEST(SimDeviceFiles, OnlyEightStationsAreRead) {
  TempDir dir;
  std::string lines;
  for (int i = 1; i <= 10; ++i)
    lines += std::to_string(i % 10) + "abcd " + std::to_string(i) + "\n";
  writeFile(dir.path() + "s.txt", lines);
  EXPECT_EQ(readStationFile(dir.path() + "s.txt").stations.size(), 8u);
}

TEST(SimDeviceFiles, HandsetLinesAsTheGatewayReadsThem) {
  TempDir dir;
  std::string path = dir.path() + "点菜机.txt";
  writeFile(path, "001 1\r\n002 2\n001 3\n300 1\n0041\n 07 9\n008 x\nabc 2\n");
  HandsetFile f = readHandsetFile(path);
  ASSERT_TRUE(f.readable);
  struct Expect {
    int number;
    int station;
  };
  // The digit minus one names the station; 9 gives 8, which is taken as 0; a non-digit -1.
  const Expect expected[] = {{1, 0}, {2, 1}, {44, 0}, {7, 0}, {8, -1}, {0, 1}};
  ASSERT_EQ(f.handsets.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(f.handsets[i].number, expected[i].number) << i;
    EXPECT_EQ(f.handsets[i].stationNumber, expected[i].station) << i;
  }
  EXPECT_FALSE(f.warnings.empty());
}

TEST(SimDeviceFiles, MissingFilesSayWhy) {
  TempDir dir;
  StationFile s = readStationFile(dir.path() + "none.txt");
  EXPECT_FALSE(s.readable);
  EXPECT_NE(s.error.find("No such file"), std::string::npos);
  EXPECT_FALSE(readHandsetFile(dir.path() + "none.txt").readable);
}

}  // namespace
}  // namespace txfile::sim
