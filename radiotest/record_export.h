#pragma once
// Saving the test record ("保存记录") after the page's save dialog: the proposed file name,
// the file types of the dialog and the format each stands for, and the export itself. The
// export writes the whole file beside the chosen path and renames it into place, so a
// failure leaves any earlier file of that name as it was; it creates missing folders; and it
// returns the text of the box the page shows, never shows one itself. No cell text can
// change what is written beyond its own cell.

#include <array>
#include <ctime>
#include <string>
#include <string_view>

#include "radiotest/test_record.h"

namespace txfile {

// File types of the save dialog, in the order shown; the first is selected.
inline constexpr std::string_view kXlsFileType = "Excel文件(*.xls)";
inline constexpr std::string_view kXlsxFileType = "Excel 工作簿(*.xlsx)";
inline constexpr std::string_view kCsvFileType = "CSV (*.csv)";
inline constexpr std::string_view kAllFilesFileType = "所有文件(*.*)";
inline constexpr std::array<std::string_view, 4> kRecordFileTypes{kXlsFileType, kXlsxFileType,
                                                                  kCsvFileType, kAllFilesFileType};

enum class RecordFormat { kXls, kXlsx, kCsv };

// "yyyyMMddhhmmss.xls" from the local date and time.
std::string proposedRecordFileName(const std::tm& localNow);

struct RecordFile {
  std::string path;
  RecordFormat format = RecordFormat::kXls;
  bool operator==(const RecordFile&) const = default;
};

// The file a record goes to for the path typed in the save dialog and the file type chosen
// there. A name ending in .xls, .xlsx or .csv (in any case) is written in that format under
// that name, whatever the type, since other programs go by the extension. Any other name
// gets the chosen type's format and its extension added ("所有文件(*.*)", or any other
// text: .xls). A path without a file name (empty, or ending in '/') stays as it is.
RecordFile recordFileFor(std::string_view fileType, std::string_view typedPath);

struct ExportOutcome {
  enum class Kind {
    kNothing,  // an empty record: no file and no box
    kSaved,
    kFailed,
  };
  Kind kind = Kind::kNothing;
  std::string text;  // the box text (UTF-8); empty for kNothing
};

// Writes `record` to `path` (UTF-8, as chosen in the dialog) in `format`.
// - no rows: kNothing;
// - saved: kSaved, recordSavedText;
// - an existing file (or folder) at `path` that cannot be replaced: recordNotReplacedText;
// - any other failure: recordFailedText with the reason.
ExportOutcome exportTestRecord(const TestRecord& record, const std::string& path,
                               RecordFormat format);

}  // namespace txfile
