// The base-station file's line rules.

#include <gtest/gtest.h>

#include <cerrno>

#include "link/base_station_file.h"
#include "support/test_support.h"

namespace txfile {
namespace {

// The first byte is the station digit, or 0 if it is not a digit. The port is the number from byte
// 6 (1-based) on: leading blanks are skipped, it ends at the first non-digit and it is clamped at
// 2147483647. "1ab" has 3 bytes and is rejected, while "1abc" has 4 bytes and gets port 0.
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

// Ten station lines follow, and "ab" and the blank lines are too short to count. Only eight are
// taken, so the last one kept is "8COM 264", and "9COM 265" and "0COM 266" are dropped.
TEST(BaseStationFile, AtMostEightLinesShortOnesTakeNoSlot) {
  std::string text = "\r\n1COM 3\r\nab\n\n";
  for (int i = 2; i <= 10; ++i)
    text += std::to_string(i % 10) + "COM " + std::to_string(i + 256) + "\r\n";
  auto lines = parseBaseStationText(text);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0].raw, "1COM 3");
  EXPECT_EQ(lines[7].raw, "8COM 264");

  // SlotTable keeps the port's low byte (258 & 0xFF = 2) while the line keeps 258 for opening the
  // port; a ninth add returns -1.
  SlotTable slots;
  for (const BaseStationLine& line : lines) slots.add(line.portNumber, line.stationNumber);
  EXPECT_EQ(slots.count, 8);
  EXPECT_EQ(slots.add(9, 9), -1);  // all eight taken
  EXPECT_EQ(slots.port[1], 2);     // 258: the low byte maps received bytes
  EXPECT_EQ(slots.station[7], 8);
  EXPECT_EQ(lines[1].portNumber, 258);  // the full value opens the port

  // Reading the file from disk gives the same eight lines; a missing file gives no value and
  // reports ENOENT through the third argument.
  testing::TempDir dir;
  testing::writeFile(dir.path() + "b.txt", text);
  auto read = readBaseStationFile(dir.path() + "b.txt");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), 8u);
  EXPECT_EQ(read->back().raw, "8COM 264");
  int error = 0;
  EXPECT_FALSE(readBaseStationFile(dir.path() + "missing.txt", nullptr, &error).has_value());
  EXPECT_EQ(error, ENOENT);
}

// A note holds a 1-based line number, or 0 for the whole file. Notes only name problems: doubtful
// lines keep their slots as parsed.
TEST(BaseStationFile, WhatDoesNotLookRightIsNamedWithoutChangingTheSlots) {
  const std::string tooShort = "skipped: a station line has at least 4 bytes";
  const std::string notADigit = "the station number (byte 1) is not a digit: taken as 0";
  const std::string noPort = "no port number from byte 6 on: port 0, which cannot be opened";
  const std::string beyond = "not read: the file names 8 stations at most";
  const std::string none = "no base station line: nothing is received or sent";
  std::string nine;
  for (int i = 1; i <= 9; ++i) nine += std::to_string(i) + "COM " + std::to_string(i) + "\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<int> ports;  // of the lines taken, in slot order
    std::vector<LineNote> notes;
  } cases[] = {
      {"good lines say nothing", "1COM 3\r\n\r\n2COM 4\r\n", {3, 4}, {}},
      {"too short, blank lines say nothing", "1COM 3\n12\n  \n", {3}, {{2, tooShort}}},
      {"kept as read, named",
       "Xabcd5\n1abc\n2abcd x\n",
       {5, 0, 0},
       {{1, notADigit}, {2, noPort}, {3, noPort}}},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "1COM 3\n",
       {3},
       {{0, "a UTF-8 byte-order mark at the start is skipped; the file should be GBK"}}},
      {"the ninth line and beyond",
       nine + "\nxyz\n",
       {1, 2, 3, 4, 5, 6, 7, 8},
       {{9, beyond}, {11, beyond}}},
      {"saved as UTF-8: the port number moved on, and why",
       "1号站 3\n2\xBA\xC5\xD5\xBE 4\n",  // the same two lines, UTF-8 and GBK
       {0, 4},
       {{1, noPort + "; the line looks like UTF-8, where a Chinese character takes 3 bytes: save "
                     "the file as GBK"}}},
      {"no usable line", "ab\n\n", {}, {{1, tooShort}, {0, none}}},
      {"empty", "", {}, {{0, none}}},
  };
  // In UTF-8, "1号站 3" puts two 3-byte characters in bytes 2-7, so byte 6 falls inside them and the
  // port is 0; the GBK line's 2-byte characters end at byte 5, so it reads port 4. Past eight
  // lines, "xyz" is named as beyond the limit, not as too short.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LineNote> notes;
    std::vector<int> ports;
    for (const BaseStationLine& l : parseBaseStationText(c.text, &notes))
      ports.push_back(l.portNumber);
    EXPECT_EQ(ports, c.ports);
    EXPECT_EQ(notes, c.notes);
  }
  EXPECT_EQ(lineNoteText("/h/TXT/基站.txt", {2, tooShort}), "/h/TXT/基站.txt:2: " + tooShort);
  EXPECT_EQ(lineNoteText("/h/TXT/基站.txt", {0, none}), "/h/TXT/基站.txt: " + none);
}

}  // namespace
}  // namespace txfile
