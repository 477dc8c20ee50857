#pragma once
// Writes a test record as comma-separated values (RFC 4180): UTF-8 after a byte-order
// mark, which spreadsheet programs need to take the file as UTF-8 instead of the system's
// code page (GBK on a Chinese desktop); CRLF after every line, the last one included; a
// field quoted when it holds a comma, a quote, CR or LF, its quotes doubled. The sheet
// name is not stored. A CSV file carries no cell types: a program that opens it may show
// the text 001 as the number 1.

#include <cstdint>
#include <string>

#include "radiotest/test_record.h"

namespace txfile {

inline constexpr RecordLimits kCsvLimits{SIZE_MAX, SIZE_MAX, false};

// The whole file in `file`; kNone on success.
RecordError writeCsvRecord(const TestRecord& record, std::string& file);

}  // namespace txfile
