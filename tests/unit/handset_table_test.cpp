/*
 * Checks how HandsetTable reads the handset list and keeps its records. A list line holds a
 * three-digit handset number and a station digit in byte 5. Unreadable lines are skipped and named
 * in LineNotes. The list is cut after 80 lines, and records fill from 79 downward. Later tests
 * cover how the station digit picks a slot, the box shown for a missing file, and how check()
 * records where a handset was heard.
 */
#include "protocol/handset_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/event_log.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::RecordingBoxes;
using testing::TempDir;
using testing::writeFile;

// The listener is added before loading so that every add the load makes is captured. notes holds
// the LineNotes the load returns.
struct Loaded {
  HandsetTable table;
  std::vector<std::pair<int, int>> added;  // (index, number) as handed over
  std::vector<LineNote> notes;

  explicit Loaded(std::string_view list, const SlotTable& slots = {}) {
    table.addListener([this](int i, uint8_t n) { added.emplace_back(i, n); });
    notes = table.loadListText(list, slots);
  }
};

// Each line is "NNN 1\r\n", with the number zero-padded to three digits. For example, lines(2, 9)
// gives "009 1\r\n010 1\r\n".
std::string lines(int count, int firstNumber) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "%03d 1\r\n", firstNumber + i);
    s += line;
  }
  return s;
}

// Worked cases: "300" is kept as 300 - 256 = 44. "+08" reads 8, and "12x" reads 12 because reading
// stops at the first non-digit. "003" and "0041" are shorter than 5 bytes. "005 1" is read even
// without a line end.
TEST(HandsetList, LineRules) {
  struct Case {
    const char* name;
    std::string list;
    std::vector<uint8_t> numbers;
  } cases[] = {
      {"duplicate counted, not added", "001 1\n002 1\n001 2\n", {1, 2}},
      {"short line skipped", "003\n0041\n005 1", {5}},
      {"number kept in one byte", "300 1\n", {44}},
      {"blanks and a sign", "  7 1\n+08 1\n12x 1\n000 1\n", {7, 8, 12, 0}},
      {"100 lines", lines(100, 1), {}},
  };
  for (auto& c : cases) {
    Loaded l(c.list);
    // An empty numbers list marks the 100-line case, where only the first 80 are registered.
    if (c.numbers.empty()) {
      EXPECT_EQ(l.table.registeredCount(), 80) << c.name;
    } else {
      EXPECT_EQ(l.table.numbersInListOrder(), c.numbers) << c.name;
    }
  }
}

TEST(HandsetList, LinesThatCannotBeHandsetsAreSkippedAndNamed) {
  const std::string noNumber = "skipped: no handset number in bytes 1-3";
  const std::string noDigit = "skipped: no station digit in byte 5";
  const std::string tooShort = "skipped: a handset line has at least 5 bytes";
  const std::string beyond = "not read: the list names 80 handsets at most";
  const std::string mark =
      "a UTF-8 byte-order mark at the start is skipped; the file should be GBK";
  std::vector<uint8_t> first80;
  for (int i = 1; i <= 80; ++i) first80.push_back(static_cast<uint8_t>(i));
  struct Case {
    const char* what;
    std::string list;
    std::vector<uint8_t> numbers;
    std::vector<LineNote> notes;
  } cases[] = {
      {"letters for a number", "001 1\nab  1\n", {1}, {{2, noNumber}}},
      {"a sign, a blank, no digit", "+ 7 1\n     \n", {}, {{1, noNumber}, {2, noNumber}}},
      {"no station digit", "001 x\n002  \n003 1", {3}, {{1, noDigit}, {2, noDigit}}},
      {"too short; blank lines say nothing",
       "001\n\n \t \n0011\n",
       {},
       {{1, tooShort}, {4, tooShort}}},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "005 1\r\n",
       {5},
       {{0, mark}}},
      {"the 81st line and beyond",
       lines(80, 1) + "\n081 1\nxx\n",
       first80,
       {{82, beyond}, {83, beyond}}},
      {"a skipped line still counts",
       "ab  1\n" + lines(80, 1),
       std::vector<uint8_t>(first80.begin(), first80.end() - 1),
       {{1, noNumber}, {81, beyond}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l(c.list);
    EXPECT_EQ(l.table.numbersInListOrder(), c.numbers);
    EXPECT_EQ(l.notes, c.notes);
  }

  TempDir dir;
  RecordingBoxes boxes;
  HandsetTable table;
  writeFile(dir.path() + "点菜机.txt", "001 1\r\nab  1\r\n");
  ::testing::internal::CaptureStderr();
  table.loadList(dir.path() + "点菜机.txt", {}, boxes);
  EXPECT_TRUE(drainStderr(Millis(5000)));  // standard error is written by a thread of its own
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "txfile: " + dir.path() + "点菜机.txt:2: " + noNumber + "\n");
}

TEST(HandsetList, DuplicatesCountTowardsTheLimit) {
  std::string list;
  for (int i = 0; i < 80; ++i) list += "001 1\n";
  list += "002 1\n";
  Loaded l(list);
  EXPECT_EQ(l.table.numbersInListOrder(), (std::vector<uint8_t>{1}));
}

// The first listed number takes record 79, the next 78, and so on. Listeners get indexes 0, 1, 2
// in list order. Addresses stay kUnknownAddress until the handset is heard.
TEST(HandsetList, FillsFromRecord79DownAndHandsOverIndexes) {
  Loaded l("005 1\n012 1\n007 1\n");
  EXPECT_EQ(l.table.record(79).number, 5);
  EXPECT_EQ(l.table.record(78).number, 12);
  EXPECT_EQ(l.table.record(77).number, 7);
  EXPECT_FALSE(l.table.record(76).registered);
  EXPECT_EQ(l.added, (std::vector<std::pair<int, int>>{{0, 5}, {1, 12}, {2, 7}}));
  EXPECT_EQ(l.table.record(79).address, kUnknownAddress);
}

TEST(HandsetList, StationDigitSelectsSlotByStationNumber) {
  SlotTable slots;
  slots.count = 3;
  slots.station = {0, 4, 2, 0, 0, 0, 0, 0};
  // Digit d selects station number d - 1; 9 and 0 fall back as the rules say.
  Loaded l("001 5\n002 3\n003 9\n004 0\n", slots);
  EXPECT_EQ(l.table.find(1)->slot, 1);
  EXPECT_EQ(l.table.find(2)->slot, 2);
  EXPECT_EQ(l.table.find(3)->slot, 0);
  EXPECT_EQ(l.table.find(4)->slot, 0);
}

TEST(HandsetList, DigitForStationZeroNeverPicksAnUnconfiguredSlot) {
  SlotTable slots;
  slots.count = 2;
  slots.station = {1, 2, 0, 0, 0, 0, 0, 0};  // slots 2-7 hold no station
  // Digit 1 selects station 0. Within count 2 the slots hold stations 1 and 2. Slots 2-7 hold 0
  // but lie beyond count, so the handset falls to slot 0.
  Loaded l("001 1\n", slots);
  EXPECT_EQ(l.table.find(1)->slot, 0);
}

TEST(HandsetList, MissingFileShowsBoxAndRegistersNothing) {
  TempDir dir;
  RecordingBoxes boxes;
  HandsetTable table;
  // The box text is the message, the path, and the system's error text on a second line. The table
  // stays empty.
  table.loadList(dir.path() + "TXT/点菜机.txt", {}, boxes);
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"读取文件出错：" + dir.path() +
                                                    "TXT/点菜机.txt\nNo such file or directory"});
  EXPECT_EQ(table.registeredCount(), 0);

  writeFile(dir.path() + "list.txt", "009 1\r\n010 1");
  table.loadList(dir.path() + "list.txt", {}, boxes);
  EXPECT_EQ(table.numbersInListOrder(), (std::vector<uint8_t>{9, 10}));
}

TEST(HandsetCheck, RecordsWhereTheHandsetWasHeard) {
  Loaded l("005 1\n");
  const Address a{0x12, 0x34, 0x56, 0x78};
  // A check of a registered number marks it online and stores its address and slot. A later check
  // from slot 0 moves it there.
  EXPECT_TRUE(l.table.check(5, 2, a));
  const HandsetRecord& r = l.table.record(79);
  EXPECT_TRUE(r.online);
  EXPECT_EQ(r.address, a);
  EXPECT_EQ(r.slot, 2);
  EXPECT_TRUE(l.table.check(5, 0, a));
  EXPECT_EQ(r.slot, 0);

  // An unlisted number returns false and leaves record 78 untouched.
  EXPECT_FALSE(l.table.check(6, 3, Address{1, 2, 3, 4}));
  EXPECT_EQ(l.table.record(78).address, kUnknownAddress);
  EXPECT_FALSE(l.table.record(78).online);
}

TEST(HandsetTable, FullTableTakesNoMore) {
  Loaded l(lines(80, 1));
  EXPECT_FALSE(l.table.add(200, 0));
  EXPECT_EQ(l.table.registeredCount(), 80);
  EXPECT_EQ(l.table.find(200), nullptr);
  // 80 entries fill records 79 down to 0, so record 0 holds the 80th number. add() of a number
  // already listed still returns true.
  EXPECT_EQ(l.table.record(0).number, 80);
  EXPECT_TRUE(l.table.add(80, 0));
}

}  // namespace
}  // namespace txfile
