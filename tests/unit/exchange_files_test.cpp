// Version stamp, hotel name field, table backups and comparison.

#include "host/exchange_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::readFile;
using testing::writeFile;

// Fills only the date and time fields: tm_year counts from 1900 and tm_mon from 0, and every other
// field stays zero.
std::tm moment(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Each test gets its own temporary directory with a TXT folder for the exchange files, a recorder
// for message-box texts, and a clock fixed at 2024-03-05 07:08:09. files is declared last because
// members are built in declaration order and it takes dir, boxes and clock.
class ExchangeFilesTest : public ::testing::Test {
 protected:
  ExchangeFilesTest() { ::mkdir((dir.path() + "TXT").c_str(), 0755); }
  std::string txt(const std::string& name) const { return dir.path() + "TXT/" + name; }

  testing::TempDir dir;
  testing::RecordingBoxes boxes;
  testing::FixedWallClock clock{moment(2024, 3, 5, 7, 8, 9)};
  ExchangeFiles files{dir.path(), boxes, clock};
};

TEST_F(ExchangeFilesTest, NamesFilesUnderTheExchangeDirectory) {
  EXPECT_EQ(files.requestPath(3), txt("T3.txt"));
  EXPECT_EQ(files.replyPath(8), txt("R8.txt"));
  EXPECT_EQ(files.loginPath(), txt("DL.txt"));
  EXPECT_EQ(files.handsetListPath(), txt("点菜机.txt"));
  EXPECT_EQ(files.stationListPath(), txt("基站.txt"));
  EXPECT_EQ(files.backupPath("菜品表"), txt("菜品表.bak"));
  EXPECT_EQ(ExchangeFiles::tableFileName("菜品表"), "TXT/菜品表.txt");
}

// The first line, after any UTF-8 byte-order mark and before CR LF, must be exactly 14 bytes. Any
// other length gives the fallback stamp and a box naming the length found: 13 for the short stamp,
// 15 for the long one, 0 for an empty file.
TEST_F(ExchangeFilesTest, VersionStampNeedsExactlyFourteenCharacters) {
  struct Case {
    const char* content;
    const char* stamp;
    int boxedLength;  // the length the box names; -1: no box
  } cases[] = {
      {"20240101120000", "20240101120000", -1},
      {"20240101120000\r\nsecond line", "20240101120000", -1},
      {"\xEF\xBB\xBF"
       "20240101120000",
       "20240101120000", -1},  // a byte-order mark is skipped
      {"2024010112000", "20100211130300", 13},
      {"202401011200000", "20100211130300", 15},
      {"", "20100211130300", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    boxes.clear();
    writeFile(files.versionStampPath(), c.content);
    EXPECT_EQ(files.versionStamp(), c.stamp);
    if (c.boxedLength < 0) {
      EXPECT_TRUE(boxes.texts().empty());
    } else {
      EXPECT_EQ(boxes.texts(),
                std::vector<std::string>{"数据库版本信息长度不为14个字节：\n" +
                                         txt("版本信息.txt") + ": the first line has " +
                                         std::to_string(c.boxedLength) + " bytes, not 14"});
    }
  }
  // A missing file also gives the fallback stamp, but the box is the read-error text followed by
  // the system's error message.
  boxes.clear();
  ::unlink(files.versionStampPath().c_str());
  EXPECT_EQ(files.versionStamp(), "20100211130300");
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"读取文件出错：" + txt("版本信息.txt") +
                                                    "\nNo such file or directory"});
}

// The stamp is the clock's local time as YYYYMMDDhhmmss, so 2024-03-05 07:08:09 becomes
// "20240305070809".
TEST_F(ExchangeFilesTest, WritesVersionStampFromTheLocalTime) {
  files.writeVersionStamp();
  EXPECT_EQ(readFile(files.versionStampPath()), "20240305070809");
  EXPECT_EQ(files.versionStamp(), "20240305070809");

  // Without a TXT folder the stamp file cannot be created, which is reported in a box.
  testing::TempDir empty;  // no TXT folder: the stamp cannot be created
  ExchangeFiles nowhere{empty.path(), boxes, clock};
  nowhere.writeVersionStamp();
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"创建出错文件出错！\n" + empty.path() +
                                                    "TXT/版本信息.txt: No such file or directory"});
}

// Writes past 10 bytes fail with "File too large", which is reached by both the 14-byte stamp and
// the 1000-byte table copy. Both old files keep their content, and the TXT folder ends up holding
// no other files.
TEST_F(ExchangeFilesTest, StampAndBackupKeepTheirOldContentWhenTheDiskRefuses) {
  writeFile(files.versionStampPath(), "20200101000000");
  writeFile(files.tablePath("菜品表"), std::string(1000, 'r'));
  writeFile(files.backupPath("菜品表"), "the old backup");
  {
    testing::FileSizeLimit limit(10);  // a full disk after 10 bytes
    files.writeVersionStamp();
    EXPECT_FALSE(files.backUpTable("菜品表"));
  }
  EXPECT_EQ(readFile(files.versionStampPath()), "20200101000000");  // never a short stamp
  EXPECT_EQ(readFile(files.backupPath("菜品表")), "the old backup");
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{
                               "创建出错文件出错！\n" + txt("版本信息.txt") + ": File too large",
                               "创建出错文件出错！" + txt("菜品表.bak") + "\nFile too large"}));
  EXPECT_EQ(testing::namesIn(dir.path() + "TXT"),
            (std::set<std::string>{"版本信息.txt", "菜品表.txt", "菜品表.bak"}));
}

// The name is measured in bytes, with the spare room split floor-first on the left: "ABCDEFG"
// leaves 13, giving 6 on the left and 7 on the right, and four GBK characters take 8 bytes, giving
// 6 and 6. Names over 20 bytes keep their first 20, and only the first line is used.
TEST_F(ExchangeFilesTest, CentresHotelNameInTwentyBytes) {
  struct Case {
    std::string name;
    std::string field;
  } cases[] = {
      {"ABCDEF", std::string(7, ' ') + "ABCDEF" + std::string(7, ' ')},
      {"ABCDEFG", std::string(6, ' ') + "ABCDEFG" + std::string(7, ' ')},
      {utf8ToGbk("四季酒店"), std::string(6, ' ') + utf8ToGbk("四季酒店") + std::string(6, ' ')},
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRST"},
      {"", std::string(20, ' ')},
      {"\xEF\xBB\xBF"
       "ABCDEF",
       std::string(7, ' ') + "ABCDEF" + std::string(7, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(files.hotelNamePath(), c.name + "\r\nsecond line\r\n");
    auto field = files.hotelNameField();
    EXPECT_EQ(std::string(field.begin(), field.end()), c.field);
  }
  // An empty file gives 20 blanks with no box, while a missing file gives the same blanks plus a
  // read-error box.
  writeFile(files.hotelNamePath(), "");
  auto emptyFile = files.hotelNameField();
  EXPECT_EQ(std::string(emptyFile.begin(), emptyFile.end()), std::string(20, ' '));
  EXPECT_TRUE(boxes.texts().empty());

  ::unlink(files.hotelNamePath().c_str());
  auto missing = files.hotelNameField();
  EXPECT_EQ(std::string(missing.begin(), missing.end()), std::string(20, ' '));
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"读取文件出错！" + txt("酒店名称.txt") +
                                                    "\nNo such file or directory"});
}

// The table is over 500 KiB and ends with a NUL and bytes that are not valid UTF-8, so the backup
// must be a byte-for-byte copy, not a text copy.
TEST_F(ExchangeFilesTest, BacksUpLargeTablesWhole) {
  std::string big;
  for (int i = 0; big.size() < 500 * 1024; ++i) big += "菜" + std::to_string(i * 7919) + "\r\n";
  big.push_back('\0');
  big += "\xFF\x80 tail";
  writeFile(files.tablePath("菜品表"), big);
  ASSERT_TRUE(files.backUpTable("菜品表"));
  EXPECT_EQ(readFile(files.backupPath("菜品表")), big);
  EXPECT_TRUE(files.tableUnchanged("菜品表"));
  EXPECT_TRUE(boxes.texts().empty());

  // A table that cannot be read leaves its old backup alone.
  writeFile(files.backupPath("短信息表"), "old");
  EXPECT_FALSE(files.backUpTable("短信息表"));
  EXPECT_EQ(readFile(files.backupPath("短信息表")), "old");
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"读取文件出错！" + txt("短信息表.txt") +
                                                    "\nNo such file or directory"});
}

// Every case first rewrites the table and backs it up again. tableUnchanged is true only when both
// files exist and their bytes are equal, so a single changed byte or a missing file counts as
// changed.
TEST_F(ExchangeFilesTest, TableCountsAsChangedOnAnyDifference) {
  const std::string table = "001,鱼香肉丝,28\r\n002,宫保鸡丁,32\r\n";
  enum Change { kRewrite, kRemoveTable, kRemoveBackup };
  struct Case {
    const char* what;
    Change change;
    std::string rewritten;
    bool unchanged;
  } cases[] = {
      {"same bytes", kRewrite, table, true},
      {"one changed byte", kRewrite, "001,鱼香肉丝,29\r\n002,宫保鸡丁,32\r\n", false},
      {"added line", kRewrite, table + "003,x,1\r\n", false},
      {"missing table", kRemoveTable, "", false},
      {"missing backup", kRemoveBackup, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(files.tablePath("菜品表"), table);
    ASSERT_TRUE(files.backUpTable("菜品表"));
    if (c.change == kRewrite) writeFile(files.tablePath("菜品表"), c.rewritten);
    if (c.change == kRemoveTable) ::unlink(files.tablePath("菜品表").c_str());
    if (c.change == kRemoveBackup) ::unlink(files.backupPath("菜品表").c_str());
    EXPECT_EQ(files.tableUnchanged("菜品表"), c.unchanged);
  }
}

}  // namespace
}  // namespace txfile
