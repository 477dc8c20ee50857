#pragma once
// Reads a workbook written by writeBiff8Workbook back into a test record, for the tests of
// the writer: the compound file, the globals (sheet name, shared strings with their CONTINUE
// records, the string index) and the one worksheet's LABELSST cells. Strict about what the
// writer produces (one worksheet, a dense table of shared-text cells, consistent sizes) and
// safe on any input: every length is checked against the bytes that hold it, nothing is
// allocated beyond what the input's size and the limit below bound, and a bad file gives an
// error, never a crash.

#include <cstddef>
#include <string>
#include <string_view>

#include "radiotest/test_record.h"

namespace txfile::testing {

struct Biff8ReadResult {
  TestRecord record;
  std::string error;           // empty when the record was read
  size_t continueRecords = 0;  // CONTINUE records of the shared string table
  size_t splitStrings = 0;     // strings whose characters go on in a CONTINUE record
  bool ok() const { return error.empty(); }
};

// The most text (UTF-8 bytes over all cells) a table may hold: a small file can make one
// long string the text of many cells.
inline constexpr size_t kMaxTableTextBytes = size_t{64} << 20;

Biff8ReadResult readBiff8Workbook(std::string_view file,
                                  size_t maxTableTextBytes = kMaxTableTextBytes);

}  // namespace txfile::testing
