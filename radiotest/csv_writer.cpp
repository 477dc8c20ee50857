/*
 * Builds the CSV bytes: writeCsvRecord checks the record against kCsvLimits, then writes the
 * byte-order mark, the header line and one line per row. Each field goes through appendField,
 * which quotes it only when needed.
 */
#include "radiotest/csv_writer.h"

#include <string_view>

#include "radiotest/utf16_text.h"

namespace txfile {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void appendField(std::string& out, std::string_view raw) {
  // Quoting is decided on the text after wellFormedUtf8, not on the raw bytes.
  const std::string text = wellFormedUtf8(raw);
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char ch : text) {
    // Each quote is doubled inside the quoted field: a"b becomes "a""b".
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

void appendLine(std::string& out, const std::vector<std::string>& fields) {
  // A line holding nothing would read as no field at all.
  if (fields.size() == 1 && fields[0].empty()) {
    out += "\"\"\r\n";
    return;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    appendField(out, fields[i]);
  }
  out += "\r\n";
}

}  // namespace

RecordError writeCsvRecord(const TestRecord& record, std::string& file) {
  // The output is cleared first, so a record that fails its check leaves `file` empty.
  file.clear();
  if (RecordError e = checkRecord(record, kCsvLimits); e != RecordError::kNone) return e;
  file += kByteOrderMark;
  appendLine(file, record.header);
  for (const auto& row : record.rows) appendLine(file, row);
  return RecordError::kNone;
}

}  // namespace txfile
