#pragma once
// Writes a test record as an Excel 97-2003 workbook: BIFF8 records in the "Workbook"
// stream of a compound file. One worksheet named after the record; the header and every
// cell are texts in the shared string table, stored as UTF-16LE, so Chinese needs no code
// page. The layout follows [MS-XLS] and [MS-CFB].

#include <string>

#include "radiotest/test_record.h"

namespace txfile {

inline constexpr RecordLimits kBiff8Limits{65536, 256, true};

// The whole file in `file`; kNone on success. A record beyond the format's rows, columns
// or the container's size gives its error and no file.
RecordError writeBiff8Workbook(const TestRecord& record, std::string& file);

}  // namespace txfile
