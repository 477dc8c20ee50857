#include "radiotest/xlsx_writer.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <utility>

#include "common/file_report.h"
#include "radiotest/utf16_text.h"

namespace txfile {

RecordError writeXlsxWorkbook(const TestRecord& record, const std::string& path,
                              std::string& reason) {
  reason.clear();
  if (RecordError e = checkRecord(record, kXlsxLimits); e != RecordError::kNone) return e;
  auto failed = [&](std::string why) {
    reason = std::move(why);
    return RecordError::kWriteFailed;
  };

  // The library writes the bytes it is given into XML, so they must be valid UTF-8.
  lxw_workbook* book = workbook_new(path.c_str());
  if (!book) return failed(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
  lxw_worksheet* sheet = workbook_add_worksheet(book, wellFormedUtf8(record.sheetName).c_str());
  if (!sheet) {
    workbook_close(book);
    return failed("the worksheet could not be added");
  }
  lxw_error e = LXW_NO_ERROR;
  auto put = [&](size_t row, size_t column, const std::string& text) {
    if (e == LXW_NO_ERROR)
      e = worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                 wellFormedUtf8(text).c_str(), nullptr);
  };
  for (size_t c = 0; c < record.header.size(); ++c) put(0, c, record.header[c]);
  for (size_t r = 0; r < record.rows.size(); ++r)
    for (size_t c = 0; c < record.rows[r].size(); ++c) put(r + 1, c, record.rows[r][c]);
  // Closing writes the file and frees the workbook, also after a failure above. When the
  // writing failed in the system, errno holds the better reason.
  errno = 0;
  const lxw_error closed = workbook_close(book);
  const int systemError = errno;
  if (e != LXW_NO_ERROR) return failed(lxw_strerror(e));
  if (closed != LXW_NO_ERROR)
    return failed(systemError != 0 ? systemReason(systemError) : lxw_strerror(closed));
  return RecordError::kNone;
}

}  // namespace txfile
