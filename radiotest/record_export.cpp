#include "radiotest/record_export.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "common/file_report.h"
#include "common/whole_file.h"
#include "radiotest/biff8_writer.h"
#include "radiotest/csv_writer.h"
#include "radiotest/radiotest_box_texts.h"
#include "radiotest/xlsx_writer.h"

namespace txfile {
namespace {

ExportOutcome saved(const std::string& path) {
  return {ExportOutcome::Kind::kSaved, recordSavedText(path)};
}

ExportOutcome failed(const std::string& path, std::string_view reason) {
  return {ExportOutcome::Kind::kFailed, recordFailedText(path, reason)};
}

ExportOutcome cannotReplace() {
  return {ExportOutcome::Kind::kFailed, recordNotReplacedText()};
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reasons for which a file that is there cannot be replaced, as opposed to the disk or the
// system failing.
bool refusal(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case ENOTEMPTY:
    case EEXIST:
      return true;
    default:
      return false;
  }
}

// Creates every missing folder on the path, as the folders before each '/'. Returns why the
// last folder that could not be made is still missing (0 when none): the file's creation
// then fails, and this is the reason worth showing.
int createFolders(const std::string& path) {
  int missing = 0;
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (path[slash - 1] == '/') continue;
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0777) == 0) continue;
    const int e = errno;
    if (e != EEXIST && !isFolder(folder)) missing = e;
  }
  return missing;
}

bool endsWith(std::string_view path, std::string_view ext) {
  if (path.size() < ext.size()) return false;
  const std::string_view tail = path.substr(path.size() - ext.size());
  for (size_t i = 0; i < ext.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ext[i]) return false;
  }
  return true;
}

}  // namespace

std::string proposedRecordFileName(const std::tm& t) {
  char name[64];
  std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d.xls", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return name;
}

RecordFile recordFileFor(std::string_view fileType, std::string_view typedPath) {
  struct Kind {
    std::string_view fileType;
    std::string_view extension;
    RecordFormat format;
  };
  // The first is the default.
  static constexpr Kind kKinds[] = {{kXlsFileType, ".xls", RecordFormat::kXls},
                                    {kXlsxFileType, ".xlsx", RecordFormat::kXlsx},
                                    {kCsvFileType, ".csv", RecordFormat::kCsv}};
  for (const Kind& k : kKinds)
    if (endsWith(typedPath, k.extension)) return {std::string(typedPath), k.format};
  const Kind* chosen = &kKinds[0];
  for (const Kind& k : kKinds)
    if (fileType == k.fileType) chosen = &k;
  const bool named = !typedPath.empty() && typedPath.back() != '/';
  return {std::string(typedPath) + std::string(named ? chosen->extension : ""), chosen->format};
}

ExportOutcome exportTestRecord(const TestRecord& record, const std::string& path,
                               RecordFormat format) {
  if (record.rows.empty()) return {};

  // The whole file is made before anything on the disk changes.
  std::string bytes;
  RecordError error = RecordError::kNone;
  switch (format) {
    case RecordFormat::kXls:
      error = writeBiff8Workbook(record, bytes);
      break;
    case RecordFormat::kCsv:
      error = writeCsvRecord(record, bytes);
      break;
    case RecordFormat::kXlsx:
      error = checkRecord(record, kXlsxLimits);
      break;
  }
  if (error != RecordError::kNone) return failed(path, recordErrorText(error));

  if (path.empty()) return failed(path, systemReason(ENOENT));
  if (path.back() == '/') return failed(path, systemReason(EISDIR));
  if (isFolder(path)) return cannotReplace();
  const int folderError = createFolders(path);

  // A record is kept: on the disk before it takes the name. Its mode is any new file's.
  WholeFile file(path, 0666, Sync::kFileAndFolder);
  auto refused = [&](int e) { return refusal(e) && exists(path); };
  if (int e = file.create(); e != 0) {
    if (e == ENOENT && folderError != 0) e = folderError;
    return refused(e) ? cannotReplace() : failed(path, systemReason(e));
  }

  if (format == RecordFormat::kXlsx) {
    std::string reason;
    if (writeXlsxWorkbook(record, file.newPath(), reason) != RecordError::kNone)
      return failed(path, reason);
  } else if (int e = file.write(bytes); e != 0) {
    return failed(path, systemReason(e));
  }
  if (int e = file.commit(); e != 0)
    return refused(e) ? cannotReplace() : failed(path, systemReason(e));
  return saved(path);
}

}  // namespace txfile
