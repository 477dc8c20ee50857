/*
 * Checks a test record against one format's limits before a writer uses it and returns the first
 * problem found; the checks run in a fixed order, so a record with both a ragged row and too many
 * rows reports kRaggedRow.
 */
#include "radiotest/test_record.h"

#include "radiotest/utf16_text.h"

namespace txfile {
namespace {

bool validSheetName(std::string_view name) {
  const size_t units = utf16Length(name);
  if (units == 0 || units > kMaxSheetNameCharacters) return false;
  return name.find_first_of(":\\/?*[]") == std::string_view::npos;
}

}  // namespace

RecordError checkRecord(const TestRecord& record, const RecordLimits& limits) {
  const size_t columns = record.header.size();
  if (columns == 0) return RecordError::kNoColumns;
  for (const auto& row : record.rows)
    if (row.size() != columns) return RecordError::kRaggedRow;
  // maxRows counts the header, so rows + 1 > maxRows is written as rows >= maxRows: with a limit
  // of 3, two data rows pass and three do not.
  if (record.rows.size() >= limits.maxRows) return RecordError::kTooManyRows;
  if (columns > limits.maxColumns) return RecordError::kTooManyColumns;
  if (limits.namedSheet && !validSheetName(record.sheetName)) return RecordError::kBadSheetName;
  for (const auto& text : record.header)
    if (utf16Length(text) > kMaxCellTextUnits) return RecordError::kTextTooLong;
  for (const auto& row : record.rows)
    for (const auto& text : row)
      if (utf16Length(text) > kMaxCellTextUnits) return RecordError::kTextTooLong;
  return RecordError::kNone;
}

}  // namespace txfile
