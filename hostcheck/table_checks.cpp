/*
 * Checks the table files a download sends and the version stamp, and adds each finding to a
 * CheckReport under the tables exchange name. checkTableFiles runs checkTable on every table code
 * except the version one. checkTable loads a file, judges each line for width, GBK and emptiness,
 * and sums the counts up after its loop. checkVersionStamp compares the collected box count before
 * and after reading the stamp through `files`, which shows whether the reading raised a box.
 * checkRefreshedTables names the tables that differ from their backups.
 */
#include "hostcheck/table_checks.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "common/decimal.h"
#include "common/gbk.h"
#include "common/text_lines.h"
#include "download/table_codes.h"
#include "download/table_records.h"
#include "host/exchange_io.h"
#include "hostcheck/gbk_check.h"

namespace txfile {
namespace {

// Lines of one fault named one by one in a table; more are counted in one check.
constexpr int kNamedLines = 5;

// The exchange's name, as every check of this file reports it.
const std::string kExchange(kTablesExchange);

// Drops trailing spaces only, so a cut record is quoted without its padding blanks.
std::string trimmedRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// What a handset gets of the frame that holds the empty line `line` (from 1): the frame counts
// it as a record but carries no bytes for it.
std::string emptyLineSeen(const TableFile& table, const TableCode& code, int line) {
  const int perFrame = code.recordsPerFrame;
  const int first = (line - 1) / perFrame * perFrame + 1;
  const int last = std::min(first + perFrame - 1, static_cast<int>(table.lineCount()));
  int empty = 0;
  // Counts every empty line in the frame, not just `line`, since none of them carries bytes. That
  // count sets how many records' bytes the frame holds.
  for (int k = first; k <= last; ++k) empty += table.line(static_cast<size_t>(k - 1)).empty();
  const int records = last - first + 1;
  // A frame of one record holds only the empty line, so no other record moves.
  if (records == 1)
    return "a download sends line " + std::to_string(line) +
           " as a frame of 1 record and no bytes: the handset gets an empty record";
  return "a download sends the frame of lines " + std::to_string(first) + "-" +
         std::to_string(last) + " as " + std::to_string(records) + " records with the bytes of " +
         std::to_string(records - empty) + " (" +
         std::to_string((records - empty) * code.recordWidth) +
         " bytes): the handset gets each record after line " + std::to_string(line) +
         " one place early and nothing in the frame's last place; a line of spaces keeps "
         "every record in its place";
}

void checkTable(const ExchangeFiles& files, const TableCode& code, CheckReport& report) {
  const std::string file = ExchangeFiles::tableFileName(code.table);
  const size_t width = static_cast<size_t>(code.recordWidth);
  const std::string expected =
      "lines of at most " + std::to_string(width) + " bytes of GBK, one record each";
  TableFile table;
  // A file that cannot be loaded fails, while an empty one only warns. In both cases nothing
  // further is judged.
  if (!table.load(files.tablePath(code.table))) {
    report.add(kExchange, "records", Verdict::kFail, file, 0,
               "the table file, rewritten before your post of 11", "no file that can be read",
               "a download leaves the table out: handsets keep their old one");
    return;
  }
  if (table.lineCount() == 0) {
    report.add(kExchange, "records", Verdict::kWarning, file, 0, expected, "an empty file",
               "a download leaves the table out: handsets keep their old one");
    return;
  }
  // cut counts lines whose lost tail holds text, and blankCuts those whose tail is only blanks.
  // For blank cuts and empty lines, only the first line number is kept for the report.
  int cut = 0, faults = 0, blankCuts = 0, empty = 0;
  int firstBlankCut = 0, firstEmpty = 0;
  for (size_t i = 0; i < table.lineCount(); ++i) {
    const std::string_view line = table.line(i);
    const int number = static_cast<int>(i) + 1;
    // An empty line gets no width or GBK check; the empty lines are reported together after the
    // loop.
    if (line.empty()) {
      if (empty++ == 0) firstEmpty = number;
      continue;
    }
    if (line.size() > width) {
      std::vector<uint8_t> record;
      // Builds the record the download would send, so the report shows what survives the cut.
      appendRecord(line, width, record);
      const std::string_view lost = line.substr(width);
      if (isBlankLine(lost)) {
        if (blankCuts++ == 0) firstBlankCut = number;
      } else if (++cut <= kNamedLines) {
        const std::string got(record.begin(), record.end());
        report.add(kExchange, "record width", Verdict::kFail, file, number, expected,
                   std::to_string(line.size()) + " bytes: " + quotedGbk(line),
                   "the handset gets \"" + trimmedRight(gbkToUtf8(got)) + "\" (cut after " +
                       std::to_string(width) + " bytes)");
      }
    }
    // The GBK check covers the whole line, including any part past the record width.
    if (const std::optional<LineFault> fault = lineFault(line); fault && ++faults <= kNamedLines)
      report.add(kExchange, "GBK", fault->verdict, file, number, "GBK text", fault->text,
                 "the handset shows " + quotedGbk(line));
  }
  if (cut > kNamedLines)
    report.add(kExchange, "record width", Verdict::kFail, file, 0, expected,
               std::to_string(cut - kNamedLines) + " more lines like those above",
               "the handset gets them cut");
  if (faults > kNamedLines)
    report.add(kExchange, "GBK", Verdict::kFail, file, 0, "GBK text",
               std::to_string(faults - kNamedLines) + " more lines like those above",
               "the handset shows them garbled");
  if (blankCuts > 0)
    report.add(kExchange, "record width", Verdict::kWarning, file, firstBlankCut, expected,
               std::to_string(blankCuts) + (blankCuts == 1 ? " line" : " lines") +
                   " longer than the record, only blanks past it",
               "nothing is lost: the cut takes only blanks");
  if (empty > 0)
    report.add(kExchange, "empty lines", Verdict::kWarning, file, firstEmpty,
               "one record on every line",
               std::to_string(empty) + (empty == 1 ? " empty line" : " empty lines"),
               emptyLineSeen(table, code, firstEmpty));
  // The OK summary needs no cut and no GBK fault. Blank cuts and empty lines only warn, so they
  // still allow it.
  if (cut == 0 && faults == 0)
    report.add(kExchange, "records", Verdict::kOk, file, 0, expected,
               std::to_string(table.lineCount()) + " lines",
               "a download sends " + std::to_string(table.lineCount()) + " records of " +
                   std::to_string(width) + " bytes");
}

// Year, month, day, hour, minute and second of a 14-digit stamp make a moment.
bool plausibleStamp(std::string_view s) {
  // Reads each field as a decimal from its fixed offset: "20240101120000" gives 2024, 01, 01, 12,
  // 00 and 00.
  auto field = [s](size_t at, size_t n) { return static_cast<int>(decimalValue(s.substr(at, n))); };
  // Checks bounds only. Day 31 passes in any month, and the caller has already checked that the
  // stamp is all digits.
  return field(0, 4) >= 1990 && field(4, 2) >= 1 && field(4, 2) <= 12 && field(6, 2) >= 1 &&
         field(6, 2) <= 31 && field(8, 2) <= 23 && field(10, 2) <= 59 && field(12, 2) <= 59;
}

}  // namespace

void checkTableFiles(const ExchangeFiles& files, CheckReport& report) {
  // The version stamp's code is skipped here, because checkVersionStamp judges it on its own.
  for (const TableCode& code : kTableCodes)
    if (code.code != kVersionTableCode) checkTable(files, code, report);
}

void checkVersionStamp(ExchangeFiles& files, const CollectedBoxes& boxes, CheckReport& report) {
  const std::string file = ExchangeFiles::tableFileName(ExchangeFiles::kVersionStampFile);
  const std::string expected = "exactly 14 digits, year to second (20240101120000)";
  // Counted before the stamp is read, so any box raised by files.versionStamp() shows up as a
  // change.
  const size_t before = boxes.count();
  const std::string stamp = files.versionStamp();
  std::string line;
  int error = 0;
  const bool read = readFirstLine(files.versionStampPath(), line, &error);
  const std::string came =
      read ? quotedGbk(line) + ", " + std::to_string(line.size()) + " bytes" : "no file";
  if (boxes.count() != before) {
    // A host need not lay one down: the gateway writes the stamp itself at the first table
    // refresh that changes a table, and until then sends its default one.
    const bool missing = !read && error == ENOENT;
    report.add(
        kExchange, "version stamp", missing ? Verdict::kWarning : Verdict::kFail, file,
        read ? 1 : 0, expected, came,
        (missing ? "until a table refresh that changes a table has the gateway write one, " : "") +
            std::string("every power-on and download shows the box ") + boxes.since(before) +
            ", and the handsets get " + stamp);
    return;
  }
  bool digits = true;
  // Any non-digit character fails. An all-digit stamp goes on to the date and time bounds, which
  // only warn.
  for (char c : stamp) digits = digits && isDecimalDigit(c);
  if (!digits)
    report.add(kExchange, "version stamp", Verdict::kFail, file, 1, expected, came,
               "the handsets get " + quotedGbk(stamp) + ", which is no date");
  else if (!plausibleStamp(stamp))
    report.add(kExchange, "version stamp", Verdict::kWarning, file, 1, expected, came,
               "the handsets get it, but it is no date and time");
  else
    report.add(kExchange, "version stamp", Verdict::kOk, file, 1, expected, came,
               "the handsets get it at power-on and with every download");
}

void checkRefreshedTables(const ExchangeFiles& files, CheckReport& report) {
  std::string changed;
  // Lists the changed tables in kTables order, separated by commas. The finding is OK either way,
  // since it only states whether the stamp is renewed.
  for (std::string_view table : ExchangeFiles::kTables) {
    if (files.tableUnchanged(table)) continue;
    if (!changed.empty()) changed += ", ";
    changed += table;
  }
  report.add(kExchange, "refresh", Verdict::kOk, "", 0,
             "the nine tables rewritten from your menu (changed or not)",
             changed.empty() ? "no table changed" : "changed: " + changed,
             changed.empty()
                 ? "the gateway keeps the version stamp: handsets keep their menu"
                 : "the gateway writes a new version stamp: handsets take the new menu");
}

}  // namespace txfile
