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

std::string_view recordErrorText(RecordError error) {
  switch (error) {
    case RecordError::kNone:
      return "";
    case RecordError::kNoColumns:
      return "记录没有列";
    case RecordError::kRaggedRow:
      return "记录的行与标题的列数不一致";
    case RecordError::kTooManyRows:
      return "记录的行数超出文件格式的上限";
    case RecordError::kTooManyColumns:
      return "记录的列数超出文件格式的上限";
    case RecordError::kTextTooLong:
      return "单元格文字超过32767个字符";
    case RecordError::kBadSheetName:
      return "工作表名称无效";
    case RecordError::kTooLarge:
      return "记录超出文件格式的大小上限";
    case RecordError::kWriteFailed:
      return "写入文件失败";
  }
  return "";
}

}  // namespace txfile
