// Fuzz target: the test record writers fed arbitrary cell texts. The input's first byte is
// the number of columns; the rest are texts separated by 0xFF (a byte that never occurs in
// UTF-8): the sheet name, then the header's cells, then the rows' (the last row filled up
// with empty cells). The .xls workbook is read back by the project's own reader and the
// .csv file by a plain RFC 4180 reader; both must give the record back with every text
// made well-formed UTF-8, or the writer must refuse the record for the reason its checks
// give.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "radiotest/biff8_writer.h"
#include "radiotest/compound_file.h"
#include "radiotest/csv_writer.h"
#include "radiotest/test_record.h"
#include "radiotest/utf16_text.h"
#include "support/biff8_reader.h"

namespace txfile {
namespace {

using testing::Biff8ReadResult;
using testing::readBiff8Workbook;

constexpr char kSeparator = '\xFF';

TestRecord recordOf(const uint8_t* data, size_t size) {
  TestRecord record;
  if (size == 0) return record;
  const size_t columns = data[0];
  std::vector<std::string> texts;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (;;) {
    const size_t end = rest.find(kSeparator);
    texts.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  record.sheetName = texts[0];
  size_t next = 1;
  for (size_t c = 0; c < columns; ++c)
    record.header.push_back(next < texts.size() ? texts[next++] : std::string());
  while (columns > 0 && next < texts.size()) {
    std::vector<std::string>& row = record.rows.emplace_back();
    for (size_t c = 0; c < columns; ++c)
      row.push_back(next < texts.size() ? texts[next++] : std::string());
  }
  return record;
}

// The record as a writer stores it: every text well-formed.
TestRecord wellFormed(const TestRecord& record, bool namedSheet) {
  TestRecord out;
  out.sheetName = namedSheet ? wellFormedUtf8(record.sheetName) : std::string();
  for (const std::string& text : record.header) out.header.push_back(wellFormedUtf8(text));
  for (const auto& row : record.rows) {
    std::vector<std::string>& copy = out.rows.emplace_back();
    for (const std::string& text : row) copy.push_back(wellFormedUtf8(text));
  }
  return out;
}

// RFC 4180 with CRLF line ends, after a UTF-8 byte-order mark. The first line is the
// header. False when the file does not keep to it.
bool readCsv(std::string_view file, TestRecord& out) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (file.substr(0, kMark.size()) != kMark) return false;
  file.remove_prefix(kMark.size());
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> fields;
  std::string field;
  size_t i = 0;
  while (i < file.size()) {
    if (file[i] == '"') {
      for (++i;; ++i) {
        if (i >= file.size()) return false;
        if (file[i] == '"') {
          if (i + 1 < file.size() && file[i + 1] == '"') {
            field += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          field += file[i];
        }
      }
    } else {
      while (i < file.size() && file[i] != ',' && file[i] != '\r') {
        if (file[i] == '"' || file[i] == '\n') return false;
        field += file[i++];
      }
    }
    if (i >= file.size()) return false;  // the last line ends with CRLF too
    fields.push_back(std::move(field));
    field.clear();
    if (file[i] == ',') {
      ++i;
      continue;
    }
    if (file.substr(i, 2) != "\r\n") return false;
    i += 2;
    lines.push_back(std::move(fields));
    fields.clear();
  }
  if (lines.empty()) return false;
  out.header = lines[0];
  out.rows.assign(lines.begin() + 1, lines.end());
  return true;
}

void checkXls(const TestRecord& record) {
  std::string file;
  const RecordError error = writeBiff8Workbook(record, file);
  FUZZ_CHECK(error == checkRecord(record, kBiff8Limits));
  if (error != RecordError::kNone) {
    FUZZ_CHECK(file.empty());
    return;
  }
  FUZZ_CHECK(file.size() % kCompoundSectorSize == 0);
  const Biff8ReadResult read = readBiff8Workbook(file);
  if (!read.ok()) std::fprintf(stderr, "reader: %s\n", read.error.c_str());
  FUZZ_CHECK(read.ok());
  const TestRecord expected = wellFormed(record, true);
  FUZZ_CHECK(read.record.sheetName == expected.sheetName);
  FUZZ_CHECK(read.record.header == expected.header);
  FUZZ_CHECK(read.record.rows == expected.rows);
}

void checkCsv(const TestRecord& record) {
  std::string file;
  const RecordError error = writeCsvRecord(record, file);
  FUZZ_CHECK(error == checkRecord(record, kCsvLimits));
  if (error != RecordError::kNone) return;
  TestRecord read;
  FUZZ_CHECK(readCsv(file, read));
  const TestRecord expected = wellFormed(record, false);
  FUZZ_CHECK(read.header == expected.header);
  FUZZ_CHECK(read.rows == expected.rows);
}

}  // namespace
}  // namespace txfile

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const txfile::TestRecord record = txfile::recordOf(data, size);
  txfile::checkXls(record);
  txfile::checkCsv(record);
  return 0;
}
