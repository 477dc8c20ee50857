// The test record writers, read back by independent readers: .xls by python3-xlrd and by
// gnumeric's ssconvert as well as by our own reader, .xlsx by xlrd, .csv by python's csv.
// The readers run through tests/tools/read_record.py; a reader that is not installed skips.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "radiotest/biff8_writer.h"
#include "radiotest/compound_file.h"
#include "radiotest/csv_writer.h"
#include "radiotest/utf16_text.h"
#include "radiotest/xlsx_writer.h"
#include "record_reader_command.h"
#include "support/biff8_reader.h"
#include "support/compound_file_reader.h"
#include "support/test_support.h"
#include "support/utf16_to_utf8.h"

namespace txfile {
namespace {

using testing::Biff8ReadResult;
using testing::readBiff8Workbook;
using testing::readCompoundStream;
using testing::readFile;
using testing::utf16ToUtf8;
using testing::writeFile;

const std::vector<std::string> kTestListHeader{"点菜机号",   "发送序号", "发送总包数", "接收序号",
                                               "接收总包数", "丢包数",   "丢包率"};

TestRecord testList() {
  return {std::string(kTestRecordSheetName),
          kTestListHeader,
          {{"001", "3", "3", "3", "2", "1", "33.33"},
           {"002", "65535", "65535", "7", "65534", "1", "0.00"},
           {"010", "1", "1", "0", "0", "1", "100.00"}}};
}

// Texts that a reader could take for something other than text, and Chinese.
TestRecord awkwardTexts() {
  return {"测试 sheet (1)",
          {"名称", "内容", "空"},
          {{"单引号", "'); DROP TABLE 点菜机测试结果; --", ""},
           {"公式", "=1+1", "x"},
           {"引号与逗号", "他说 \"你好\", 再见", "x"},
           {"换行", "第一行\n第二行", "x"},
           {"辅助平面", "𝄞 音乐 🍜", "x"},
           {"数字", "001", "1e5"}}};
}

std::string repeated(std::string_view piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// One cell far longer than an SST record.
TestRecord longText() {
  TestRecord r = testList();
  r.rows[1][6] = repeated("长文本ABC", 2000);  // 12000 UTF-16 units
  return r;
}

// A string of surrogate pairs placed so that the first record boundary falls inside one.
TestRecord pairsAcrossTheBoundary() {
  std::string text = "a";  // appended: GCC 12 at -O3 warns falsely on "a" + string
  text += repeated("😀", 5000);
  return {"pairs", {text}, {}};
}

// More distinct texts than one SST record holds, so that strings are cut between records.
TestRecord manyRows() {
  TestRecord r{std::string(kTestRecordSheetName), kTestListHeader, {}};
  for (int i = 0; i < 1200; ++i) {
    std::vector<std::string> row;
    for (int c = 0; c < 7; ++c)
      row.push_back(std::to_string(i * 7 + c) + repeated("点", static_cast<size_t>(i % 5)));
    r.rows.push_back(row);
  }
  return r;
}

TestRecord headerOnly() {
  return {std::string(kTestRecordSheetName), kTestListHeader, {}};
}

struct Case {
  const char* name;
  TestRecord (*make)();
  bool splitsStrings;  // the SST needs CONTINUE records with strings cut between them
};

const Case kCases[] = {
    {"TestList", testList, false}, {"AwkwardTexts", awkwardTexts, false},
    {"LongText", longText, true},  {"PairsAcrossTheBoundary", pairsAcrossTheBoundary, true},
    {"ManyRows", manyRows, true},  {"HeaderOnly", headerOnly, false},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (u < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Appended piece by piece: GCC 12 at -O3 warns falsely (-Wstringop-overflow) on "..." + string.
std::string jsonRow(const std::vector<std::string>& row) {
  std::string out = "[";
  for (size_t i = 0; i < row.size(); ++i) {
    if (i) out += ",";
    out += jsonString(row[i]);
  }
  return out + "]";
}

std::string expectedJson(const TestRecord& r) {
  std::string out = "{\"sheet\":";
  out += jsonString(r.sheetName);
  out += ",\"rows\":[";
  out += jsonRow(r.header);
  for (const auto& row : r.rows) {
    out += ",";
    out += jsonRow(row);
  }
  return out + "]}";
}

class RecordWriters : public ::testing::TestWithParam<Case> {
 protected:
  RecordWriters() : record(GetParam().make()) {}

  // Runs the independent reader on `file`; skips when it is not installed.
  void expectReadBack(const char* reader, const std::string& file) {
    const std::string expected = dir.path() + "expected.json";
    writeFile(expected, expectedJson(record));
    const std::string command = std::string(TXFILE_SYSTEM_PYTHON) + " " + TXFILE_RECORD_READER +
                                " " + reader + " " + file + " " + expected + " 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
    const int status = ::pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  }

  std::string xls() {
    std::string bytes;
    EXPECT_EQ(writeBiff8Workbook(record, bytes), RecordError::kNone);
    const std::string path = dir.path() + "record.xls";
    writeFile(path, bytes);
    return path;
  }

  testing::TempDir dir;
  const TestRecord record;
};

TEST_P(RecordWriters, OwnReaderGivesTheRecordBack) {
  std::string bytes;
  ASSERT_EQ(writeBiff8Workbook(record, bytes), RecordError::kNone);
  EXPECT_EQ(bytes.size() % kCompoundSectorSize, 0u);
  const Biff8ReadResult read = readBiff8Workbook(bytes);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.record.sheetName, record.sheetName);
  EXPECT_EQ(read.record.header, record.header);
  EXPECT_EQ(read.record.rows, record.rows);
  if (GetParam().splitsStrings) {
    EXPECT_GE(read.continueRecords, 1u);
    EXPECT_GE(read.splitStrings, 1u);
  } else {
    EXPECT_EQ(read.continueRecords, 0u);
  }
}

TEST_P(RecordWriters, XlrdReadsTheXls) {
  expectReadBack("xlrd", xls());
}

TEST_P(RecordWriters, SsconvertReadsTheXls) {
  expectReadBack("ssconvert", xls());
}

TEST_P(RecordWriters, XlrdReadsTheXlsx) {
  const std::string path = dir.path() + "record.xlsx";
  std::string reason;
  ASSERT_EQ(writeXlsxWorkbook(record, path, reason), RecordError::kNone) << reason;
  expectReadBack("xlrd", path);
}

TEST_P(RecordWriters, PythonCsvReadsTheCsv) {
  std::string bytes;
  ASSERT_EQ(writeCsvRecord(record, bytes), RecordError::kNone);
  const std::string path = dir.path() + "record.csv";
  writeFile(path, bytes);
  expectReadBack("csv", path);
}

INSTANTIATE_TEST_SUITE_P(Records, RecordWriters, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(CsvRecord, QuotesOnlyWhatNeedsItAndEndsEveryLineWithCrLf) {
  const TestRecord r{"unused", {"a", "b"}, {{"x,y", "say \"hi\""}, {"line\r\nbreak", ""}}};
  std::string bytes;
  ASSERT_EQ(writeCsvRecord(r, bytes), RecordError::kNone);
  EXPECT_EQ(bytes,
            "\xEF\xBB\xBF"
            "a,b\r\n"
            "\"x,y\",\"say \"\"hi\"\"\"\r\n"
            "\"line\r\nbreak\",\r\n");

  // A line of one empty field still holds a field.
  ASSERT_EQ(writeCsvRecord({"", {"h"}, {{""}}}, bytes), RecordError::kNone);
  EXPECT_EQ(bytes, "\xEF\xBB\xBFh\r\n\"\"\r\n");
}

TEST(RecordLimits, RefusedBeyondWhatTheFormatHolds) {
  auto oneColumn = [](size_t rows) {
    TestRecord r{"s", {"h"}, {}};
    r.rows.assign(rows, {"x"});
    return r;
  };
  TestRecord wide{"s", std::vector<std::string>(257, "h"), {}};
  TestRecord widest{"s", std::vector<std::string>(256, "h"), {}};
  TestRecord ragged{"s", {"a", "b"}, {{"1", "2"}, {"1"}}};
  TestRecord longCell{"s", {std::string(kMaxCellTextUnits + 1, 'x')}, {}};
  TestRecord longestCell{"s", {std::string(kMaxCellTextUnits, 'x')}, {}};
  TestRecord longPairs{"s", {repeated("😀", 16384)}, {}};  // 32768 UTF-16 units
  TestRecord noColumns{"s", {}, {}};
  // Too large for the compound file, though within rows and columns: 600 000 cells.
  TestRecord manyCells{"s", std::vector<std::string>(30, "h"), {}};
  manyCells.rows.assign(20000, std::vector<std::string>(30, ""));
  // Small cell table, but 120 different texts of 32767 characters.
  TestRecord bigStrings{"s", {"h"}, {}};
  for (int i = 0; i < 120; ++i)
    bigStrings.rows.push_back({std::to_string(i) + std::string(kMaxCellTextUnits - 3, 'y')});

  struct Limit {
    const char* name;
    TestRecord record;
    RecordError expected;
  } cases[] = {
      {"65535 data rows", oneColumn(65535), RecordError::kNone},
      {"65536 data rows", oneColumn(65536), RecordError::kTooManyRows},
      {"256 columns", widest, RecordError::kNone},
      {"257 columns", wide, RecordError::kTooManyColumns},
      {"ragged", ragged, RecordError::kRaggedRow},
      {"no columns", noColumns, RecordError::kNoColumns},
      {"32767 characters", longestCell, RecordError::kNone},
      {"32768 characters", longCell, RecordError::kTextTooLong},
      {"32768 units in pairs", longPairs, RecordError::kTextTooLong},
      {"too many cells", manyCells, RecordError::kTooLarge},
      {"too many long texts", bigStrings, RecordError::kTooLarge},
      {"empty sheet name", {"", {"h"}, {}}, RecordError::kBadSheetName},
      {"31 characters", {repeated("表", 31), {"h"}, {}}, RecordError::kNone},
      {"32 characters", {repeated("表", 32), {"h"}, {}}, RecordError::kBadSheetName},
      {"slash", {"a/b", {"h"}, {}}, RecordError::kBadSheetName},
      {"bracket", {"a[1]", {"h"}, {}}, RecordError::kBadSheetName},
  };
  for (const Limit& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    EXPECT_EQ(writeBiff8Workbook(c.record, bytes), c.expected);
    if (c.expected != RecordError::kNone) {
      EXPECT_TRUE(bytes.empty());
      continue;
    }
    const Biff8ReadResult read = readBiff8Workbook(bytes);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.record.rows, c.record.rows);
    EXPECT_EQ(read.record.header, c.record.header);
  }
  // CSV has no sheet name and no row or column limit; its shape still counts.
  std::string bytes;
  EXPECT_EQ(writeCsvRecord({"a/b", {"h"}, {}}, bytes), RecordError::kNone);
  EXPECT_EQ(writeCsvRecord(ragged, bytes), RecordError::kRaggedRow);
  EXPECT_EQ(writeCsvRecord(oneColumn(70000), bytes), RecordError::kNone);
}

TEST(CompoundFile, HoldsStreamsFromTheMiniStreamCutoffToWhat109FatSectorsMap) {
  struct Size {
    size_t bytes;
    bool fits;
  } cases[] = {
      {kMiniStreamCutoff - 1, false},
      {kMiniStreamCutoff, true},
      {kMiniStreamCutoff + 1, true},
      {126 * kCompoundSectorSize, true},      // one FAT sector maps the FAT, directory and stream
      {126 * kCompoundSectorSize + 1, true},  // two FAT sectors
      {kMaxCompoundStreamSize, true},
      {kMaxCompoundStreamSize + 1, false},
  };
  for (const Size& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string stream(c.bytes, '\0');
    for (size_t i = 0; i < stream.size(); i += 509) stream[i] = static_cast<char>(i / 509);
    std::string file;
    ASSERT_EQ(buildCompoundFile(u"Workbook", stream, file), c.fits);
    if (!c.fits) continue;
    EXPECT_EQ(file.size() % kCompoundSectorSize, 0u);
    std::string back, error;
    ASSERT_TRUE(readCompoundStream(file, u"Workbook", back, error)) << error;
    EXPECT_TRUE(back == stream);
    EXPECT_FALSE(readCompoundStream(file, u"Book", back, error));
  }
}

TEST(Utf16Text, IllFormedUtf8BecomesReplacementCharacters) {
  struct Conversion {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"点菜机 001", u"点菜机 001"},
      {"𝄞", u"𝄞"},
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xE7\x82", u"\uFFFD"},  // cut short: one replacement for the maximal part
      {"\xE7\x82"
       "A",
       u"\uFFFDA"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(utf16Length(c.utf8), c.utf16.size());
    EXPECT_EQ(wellFormedUtf8(c.utf8), utf16ToUtf8(c.utf16));
  }
  EXPECT_EQ(utf16ToUtf8(u"a\xD800"
                        "b\xDC00"),
            "a\uFFFD"
            "b\uFFFD");
}

// The reader will be fed arbitrary bytes: cut or damaged records give an error or a
// record, never a crash (the sanitizer build checks every access).
TEST(Biff8Reader, SurvivesCutAndDamagedFiles) {
  // Small, but with a string that goes on in a CONTINUE record.
  TestRecord r = testList();
  r.rows[0][1] = repeated("长", 4500);
  std::string good;
  ASSERT_EQ(writeBiff8Workbook(r, good), RecordError::kNone);
  ASSERT_TRUE(readBiff8Workbook(good).ok());

  for (size_t length = 0; length < good.size(); length += 41) {
    const Biff8ReadResult read = readBiff8Workbook(std::string_view(good).substr(0, length));
    EXPECT_FALSE(read.ok()) << length;
    EXPECT_TRUE(read.record.header.empty());
  }

  uint32_t seed = 12345;
  auto random = [&seed] {
    seed = seed * 1103515245 + 12345;
    return seed >> 8;
  };
  size_t failures = 0;
  for (int round = 0; round < 1200; ++round) {
    std::string bad = good;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int f = 0; f < flips; ++f) {
      // Half of the damage lands in the header, FAT, directory and first records.
      const size_t at = random() % (round % 2 ? bad.size() : 2048);
      bad[at] = static_cast<char>(random());
    }
    if (!readBiff8Workbook(bad).ok()) ++failures;
  }
  EXPECT_GT(failures, 0u);

  for (int round = 0; round < 200; ++round) {
    std::string noise(random() % 8192, '\0');
    for (char& ch : noise) ch = static_cast<char>(random());
    if (round % 2 == 0 && noise.size() >= 8) noise.replace(0, 8, good.substr(0, 8));
    EXPECT_FALSE(readBiff8Workbook(noise).ok());
  }
}

// A small file may make one long string the text of many cells; what the reader builds
// stays within its limit all the same.
TEST(Biff8Reader, RefusesATableOfMoreTextThanItsLimit) {
  TestRecord r{"s", {"h"}, {}};
  r.rows.assign(40, {std::string(kMaxCellTextUnits, 'x')});
  std::string file;
  ASSERT_EQ(writeBiff8Workbook(r, file), RecordError::kNone);
  EXPECT_LT(file.size(), 80u * 1024);
  const size_t textBytes = 1 + 40 * kMaxCellTextUnits;
  EXPECT_TRUE(readBiff8Workbook(file, textBytes).ok());
  const Biff8ReadResult read = readBiff8Workbook(file, textBytes - 1);
  EXPECT_FALSE(read.ok());
  EXPECT_TRUE(read.record.rows.empty());
}

}  // namespace
}  // namespace txfile
