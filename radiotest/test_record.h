#pragma once
// The test record: what the test list holds when it is saved, as plain texts. One sheet
// name, one header row and the data rows, every cell a UTF-8 text and every row as wide as
// the header. The writers of the three file formats take it as it is; none of them
// interprets a cell (no numbers, no formulas): a cell's text is all it contributes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace txfile {

// The sheet the test page saves.
inline constexpr std::string_view kTestRecordSheetName = "点菜机测试结果";

struct TestRecord {
  std::string sheetName;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// Why a record cannot be written in a given format.
enum class RecordError {
  kNone,
  kNoColumns,       // the header is empty
  kRaggedRow,       // a row is not as wide as the header
  kTooManyRows,     // header and rows together exceed the format's rows
  kTooManyColumns,  // exceeds the format's columns
  kTextTooLong,     // a cell holds more than kMaxCellTextUnits UTF-16 code units
  kBadSheetName,    // empty, longer than 31 characters, or holding : \ / ? * [ ]
  kTooLarge,        // the whole file exceeds what the format's container can hold
  kWriteFailed,     // the library writing the file reported a failure
};

// Spreadsheet programs refuse longer texts in one cell.
inline constexpr size_t kMaxCellTextUnits = 32767;
inline constexpr size_t kMaxSheetNameCharacters = 31;

struct RecordLimits {
  size_t maxRows;  // header included
  size_t maxColumns;
  bool namedSheet;  // the format stores the sheet name, so it must be a valid one
};

// Checks the record's shape, sizes and sheet name against a format's limits. Invalid UTF-8
// is not an error: every writer replaces it with U+FFFD, and lengths count that result.
RecordError checkRecord(const TestRecord& record, const RecordLimits& limits);

}  // namespace txfile
