// Fuzz target: the tests' reader of the .xls test records on any bytes. It must give a
// record or an error, never a crash; a record it gives is a dense table that the writer
// writes again and the reader reads back unchanged.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "radiotest/biff8_writer.h"
#include "support/biff8_reader.h"
#include "support/compound_file_reader.h"

namespace {

// Keeps each run small: a few bytes may name one long string as the text of many cells.
constexpr size_t kTextLimit = size_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace txfile;
  using namespace txfile::testing;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  std::string stream, error;
  readCompoundStream(file, u"Workbook", stream, error);

  const Biff8ReadResult read = readBiff8Workbook(file, kTextLimit);
  if (!read.ok()) return 0;
  const TestRecord& record = read.record;
  for (const auto& row : record.rows) FUZZ_CHECK(row.size() == record.header.size());

  std::string again;
  if (writeBiff8Workbook(record, again) != RecordError::kNone) return 0;
  const Biff8ReadResult back = readBiff8Workbook(again, kTextLimit);
  FUZZ_CHECK(back.ok());
  FUZZ_CHECK(back.record.sheetName == record.sheetName);
  FUZZ_CHECK(back.record.header == record.header);
  FUZZ_CHECK(back.record.rows == record.rows);
  return 0;
}
