#pragma once
// Writes a test record as an Excel workbook (.xlsx) through libxlsxwriter: one worksheet
// named after the record, every cell written as a string, never as a number.

#include <string>

#include "radiotest/test_record.h"

namespace txfile {

inline constexpr RecordLimits kXlsxLimits{1048576, 16384, true};

// Writes the file at `path` (replacing what is there). kNone on success; kWriteFailed with
// the system's or the library's reason in `reason` when it could not write the file.
RecordError writeXlsxWorkbook(const TestRecord& record, const std::string& path,
                              std::string& reason);

}  // namespace txfile
