// Saving the test record: file name, file types, the replace-by-rename that keeps an earlier
// file on failure, missing folders, and the texts of the boxes.

#include "radiotest/record_export.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "radiotest/csv_writer.h"
#include "support/biff8_reader.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::Biff8ReadResult;
using testing::namesIn;
using testing::readBiff8Workbook;
using testing::readFile;
using testing::writeFile;

// Builds a two-row record under a seven-column header. It is small enough that every format saves
// it well below any limit the tests set.
TestRecord testList() {
  return {std::string(kTestRecordSheetName),
          {"点菜机号", "发送序号", "发送总包数", "接收序号", "接收总包数", "丢包数", "丢包率"},
          {{"001", "3", "3", "3", "2", "1", "33.33"}, {"002", "3", "3", "3", "3", "0", "0.00"}}};
}

// Gives the system's text for an errno value, so that expected messages can be built the same way
// the export builds them.
std::string reason(int error) {
  return std::strerror(error);
}

// Runs the export in a child process, after `prepare` (which limits the child, not this
// test), and brings its outcome back.
ExportOutcome exportInChild(const std::function<bool()>& prepare, const TestRecord& record,
                            const std::string& path, RecordFormat format) {
  int fds[2];
  // Without a pipe no outcome can come back, so the call reports kNothing and a text that names
  // the cause.
  if (::pipe(fds) != 0) return {ExportOutcome::Kind::kNothing, "pipe failed"};
  const pid_t child = ::fork();
  // Only the child runs `prepare`. Resource limits and a changed user stay in the child process,
  // and the test process keeps its own rights and file size limit.
  if (child == 0) {
    ::close(fds[0]);
    std::string message = "prepare failed";
    // 'p' marks a failed prepare. Otherwise the first byte becomes '0' plus the outcome kind's
    // value, and the parent decodes it by subtracting '0' again.
    char kind = 'p';
    if (prepare()) {
      const ExportOutcome outcome = exportTestRecord(record, path, format);
      kind = static_cast<char>('0' + static_cast<int>(outcome.kind));
      message = outcome.text;
    }
    // The reply is one kind byte followed by the message, with no length. The parent reads until
    // end of file, which comes once the child exits and its write end closes. `_exit` skips the
    // atexit handlers and stdio flushing the child inherited.
    const std::string reply = kind + message;
    (void)!::write(fds[1], reply.data(), reply.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string reply;
  char buf[4096];
  // The pipe is drained before waitpid, so a reply larger than the pipe buffer cannot block a
  // child that is still writing.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    reply.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  // An empty reply means the child wrote nothing, for instance because it was killed. If fork
  // itself fails, no writer remains and the read ends at once with nothing. Either case, and a
  // failed prepare, gives kNothing with a "child: " prefix.
  if (reply.empty() || reply[0] == 'p') return {ExportOutcome::Kind::kNothing, "child: " + reply};
  return {static_cast<ExportOutcome::Kind>(reply[0] - '0'), reply.substr(1)};
}

// Folders that the export may not write to: as root, only a user without root's rights
// feels a folder's permissions, so the child becomes "nobody".
bool loseWriteRights() {
  // A user other than root already feels folder permissions, so nothing needs to change.
  if (::geteuid() != 0) return true;
  // Without a "nobody" user the prepare fails, the child replies 'p', and the caller skips.
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) return false;
  // The groups and gid are changed before the uid, because once the uid is no longer root the
  // process can no longer change them.
  return ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
         ::setuid(nobody->pw_uid) == 0;
}

// Files may not grow beyond 100 bytes, so any real record fails while it is written.
bool limitFileSize() {
  ::signal(SIGXFSZ, SIG_IGN);
  // The soft and hard limits are both 100 bytes. With SIGXFSZ ignored, a write past the limit
  // fails with EFBIG instead of killing the child.
  rlimit limit{100, 100};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

class RecordExport : public ::testing::Test {
 protected:
  // The child running as "nobody" must pass through the temporary folder to reach the folders the
  // tests make inside it.
  RecordExport() { ::chmod(dir.path().c_str(), 0755); }  // for the child without root's rights

  testing::TempDir dir;
  const TestRecord record = testList();
};

TEST(RecordFileName, IsTheLocalDateAndTimeInFourteenDigits) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  // tm_mon counts from zero, so 2 is March and prints as "03". The year is stored minus 1900, and
  // each field is padded to two digits: 7, 8, 9 becomes "070809".
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  EXPECT_EQ(proposedRecordFileName(t), "20240305070809.xls");
  // The last second of 2099 still gives exactly fourteen digits.
  t.tm_year = 2099 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  EXPECT_EQ(proposedRecordFileName(t), "20991231235959.xls");
}

TEST(RecordFileType, TheTypedExtensionDecidesElseTheChosenTypeAddsItsOwn) {
  EXPECT_EQ(kRecordFileTypes[0], "Excel文件(*.xls)");
  using F = RecordFormat;
  // Each case holds the type chosen in the dialog, the name typed, and the path and format
  // expected from them.
  struct Choice {
    std::string_view fileType;
    const char* typed;
    RecordFile file;
  } cases[] = {
      // The typed name's extension, in any case, whatever the type.
      {kXlsFileType, "/r/记录.csv", {"/r/记录.csv", F::kCsv}},
      {kXlsFileType, "/r/记录.XLSX", {"/r/记录.XLSX", F::kXlsx}},
      {kCsvFileType, "/r/a.Xls", {"/r/a.Xls", F::kXls}},
      {kAllFilesFileType, "/r/a.csv", {"/r/a.csv", F::kCsv}},
      // Any other name: the chosen type's format and extension.
      {kXlsFileType, "/r/a", {"/r/a.xls", F::kXls}},
      {kXlsxFileType, "/r/a.txt", {"/r/a.txt.xlsx", F::kXlsx}},
      {kCsvFileType, "/r/a.csv.bak", {"/r/a.csv.bak.csv", F::kCsv}},
      {kCsvFileType, "/r/xlsx", {"/r/xlsx.csv", F::kCsv}},
      {kAllFilesFileType, "/r/a", {"/r/a.xls", F::kXls}},
      {"", "/r/a", {"/r/a.xls", F::kXls}},
      // No file name: nothing to add to.
      {kCsvFileType, "/r/", {"/r/", F::kCsv}},
      {kXlsFileType, "", {"", F::kXls}},
  };
  // Only a last extension of .xls, .xlsx or .csv counts. "a.txt" gains ".xlsx", "a.csv.bak" gains
  // ".csv", and a bare "xlsx" is a name, not an extension. An empty type behaves like .xls.
  for (const Choice& c : cases) {
    SCOPED_TRACE(std::string(c.fileType) + " " + c.typed);
    EXPECT_EQ(recordFileFor(c.fileType, c.typed), c.file);
  }
}

TEST_F(RecordExport, EmptyListSavesNothingAndSaysNothing) {
  // The "new" folder does not exist yet. The temporary folder must still be empty afterwards, so
  // no folder is made when there are no rows.
  const std::string path = dir.path() + "new/record.xls";
  TestRecord empty = record;
  empty.rows.clear();
  const ExportOutcome outcome = exportTestRecord(empty, path, RecordFormat::kXls);
  EXPECT_EQ(outcome.kind, ExportOutcome::Kind::kNothing);
  EXPECT_EQ(outcome.text, "");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{});
}

TEST_F(RecordExport, SavesEachFormatInFoldersItCreates) {
  struct Format {
    RecordFormat format;
    const char* name;
  } formats[] = {{RecordFormat::kXls, "记录.xls"},
                 {RecordFormat::kXlsx, "记录.xlsx"},
                 {RecordFormat::kCsv, "记录.csv"}};
  for (const Format& f : formats) {
    SCOPED_TRACE(f.name);
    // Each format gets its own three levels of new folders with Chinese names, so the export has
    // to create every level.
    const std::string folder = dir.path() + f.name + "-dir/测试/a/";
    const std::string path = folder + f.name;
    const ExportOutcome outcome = exportTestRecord(record, path, f.format);
    EXPECT_EQ(outcome.kind, ExportOutcome::Kind::kSaved);
    EXPECT_EQ(outcome.text, "导出文件保存于" + path + "!");
    EXPECT_EQ(namesIn(folder), std::set<std::string>{f.name});  // no temporary file left

    const std::string bytes = readFile(path);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The umask can only be read by setting it, so it is set to zero and put back at once. With
    // umask 022 the file must be 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    switch (f.format) {
      case RecordFormat::kXls: {
        const Biff8ReadResult read = readBiff8Workbook(bytes);
        ASSERT_TRUE(read.ok()) << read.error;
        EXPECT_EQ(read.record.sheetName, "点菜机测试结果");
        EXPECT_EQ(read.record.rows, record.rows);
        break;
      }
      case RecordFormat::kXlsx:
        EXPECT_EQ(bytes.substr(0, 2), "PK");
        break;
      case RecordFormat::kCsv: {
        std::string csv;
        // The CSV on disk must match, byte for byte, what the CSV writer produces on its own.
        ASSERT_EQ(writeCsvRecord(record, csv), RecordError::kNone);
        EXPECT_EQ(bytes, csv);
        break;
      }
    }
  }
}

TEST_F(RecordExport, ReplacesAnEarlierFileWhole) {
  const std::string path = dir.path() + "record.xls";
  // The earlier file is 100000 bytes, far larger than the new record. Any tail left from it would
  // have to pass the whole-file read-back below.
  writeFile(path, std::string(100000, 'o'));
  const ExportOutcome outcome = exportTestRecord(record, path, RecordFormat::kXls);
  EXPECT_EQ(outcome.kind, ExportOutcome::Kind::kSaved) << outcome.text;
  const Biff8ReadResult read = readBiff8Workbook(readFile(path));
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.record.rows, record.rows);
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"record.xls"});
}

TEST_F(RecordExport, AFolderInThePlaceOfTheFileIsNotReplaced) {
  const std::string path = dir.path() + "record.xls";
  // A folder stands at the target path. The export must report the overwrite error and leave the
  // folder and its content untouched.
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  writeFile(path + "/inside", "kept");
  const ExportOutcome outcome = exportTestRecord(record, path, RecordFormat::kXls);
  EXPECT_EQ(outcome.kind, ExportOutcome::Kind::kFailed);
  EXPECT_EQ(outcome.text, "覆盖文件时出错！");
  EXPECT_EQ(readFile(path + "/inside"), "kept");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"record.xls"});
}

TEST_F(RecordExport, AFailedWriteKeepsTheEarlierFile) {
  const RecordFormat formats[] = {RecordFormat::kXls, RecordFormat::kXlsx, RecordFormat::kCsv};
  for (RecordFormat format : formats) {
    SCOPED_TRACE(static_cast<int>(format));
    // The path has no extension, so only the argument decides the format.
    const std::string path = dir.path() + "record";
    writeFile(path, "earlier record");
    TestRecord big = record;
    // Eighty seven-cell rows exceed the 100-byte limit in every format, so each write fails
    // partway.
    big.rows.assign(80, {"001", "65535", "65535", "65535", "65535", "0", "0.00"});
    const ExportOutcome outcome = exportInChild(limitFileSize, big, path, format);
    EXPECT_EQ(outcome.kind, ExportOutcome::Kind::kFailed) << outcome.text;
    // rfind at position 0 checks that the text starts with the path line. The system's text for
    // EFBIG follows the newline.
    EXPECT_EQ(outcome.text.rfind("导出文件出错：" + path + "\n", 0), 0u) << outcome.text;
    EXPECT_EQ(outcome.text.substr(outcome.text.find('\n') + 1), reason(EFBIG));
    EXPECT_EQ(readFile(path), "earlier record");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"record"});
  }
}

TEST_F(RecordExport, AFolderWithoutWriteRightsKeepsTheEarlierFile) {
  const std::string folder = dir.path() + "locked/";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string existing = folder + "record.xls";
  writeFile(existing, "earlier record");
  ::chmod(folder.c_str(), 0555);

  struct Attempt {
    std::string path;
    std::string text;
  } attempts[] = {
      {existing, "覆盖文件时出错！"},
      {folder + "new.xls", "导出文件出错：" + folder + "new.xls\n" + reason(EACCES)},
      {folder + "sub/new.xls", "导出文件出错：" + folder + "sub/new.xls\n" + reason(EACCES)},
  };
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.path);
    const ExportOutcome outcome =
        exportInChild(loseWriteRights, record, a.path, RecordFormat::kXls);
    // kNothing here means the child could not run the export as intended, so the test skips rather
    // than fails.
    if (outcome.kind == ExportOutcome::Kind::kNothing) GTEST_SKIP() << outcome.text;
    EXPECT_EQ(outcome.kind, ExportOutcome::Kind::kFailed);
    EXPECT_EQ(outcome.text, a.text);
  }
  EXPECT_EQ(readFile(existing), "earlier record");
  EXPECT_EQ(namesIn(folder), std::set<std::string>{"record.xls"});
  ::chmod(folder.c_str(), 0755);
}

TEST_F(RecordExport, ARecordBeyondTheFormatChangesNothingOnTheDisk) {
  const std::string path = dir.path() + "record.xls";
  writeFile(path, "earlier record");
  TestRecord wide = record;
  // 300 columns is beyond the .xls format, which holds 256. The check must come before any file is
  // written, so the earlier file stays and no temporary file appears.
  wide.header.resize(300, "x");
  for (auto& row : wide.rows) row.resize(300, "x");
  const ExportOutcome outcome = exportTestRecord(wide, path, RecordFormat::kXls);
  EXPECT_EQ(outcome.kind, ExportOutcome::Kind::kFailed);
  EXPECT_EQ(outcome.text, "导出文件出错：" + path + "\n记录的列数超出文件格式的上限");
  EXPECT_EQ(readFile(path), "earlier record");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"record.xls"});
}

}  // namespace
}  // namespace txfile
