// Files written whole: the new file takes the name only once it is complete, with the mode
// asked for; on any failure the old file stays and nothing is left beside it.

#include "common/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>

#include "support/test_support.h"

namespace txfile {
namespace {

using testing::namesIn;
using testing::readFile;
using testing::writeFile;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

mode_t umaskNow() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

class WholeFileTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  const std::string path = dir.path() + "T1.txt";
};

TEST_F(WholeFileTest, ReplacesTheFileWithTheModeAskedFor) {
  struct Case {
    mode_t mode;
    Sync sync;
  } cases[] = {{0600, Sync::kNone}, {0666, Sync::kFileAndFolder}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    writeFile(path, "the old file, which a reader holds open");
    ::chmod(path.c_str(), 0640);
    const int reading = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reading, 0);

    EXPECT_EQ(writeFileWhole(path, std::string("new\0bytes", 9), c.mode, c.sync), 0);
    EXPECT_EQ(readFile(path), std::string("new\0bytes", 9));
    EXPECT_EQ(modeOf(path), c.mode & ~umaskNow());
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"T1.txt"});
    // The reader's file was not cut under it.
    char buf[64];
    const ssize_t n = ::pread(reading, buf, sizeof buf, 0);
    ::close(reading);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0))),
              "the old file, which a reader holds open");
  }
}

TEST_F(WholeFileTest, AFailureKeepsTheOldFileAndLeavesNothingBeside) {
  writeFile(path, "old");
  {
    testing::FileSizeLimit limit(2);  // the disk is full after two bytes
    EXPECT_EQ(writeFileWhole(path, "twelve bytes", 0600, Sync::kFileAndFolder), EFBIG);
  }
  EXPECT_EQ(readFile(path), "old");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"T1.txt"});

  const std::string folder = dir.path() + "R1.txt";  // a folder where the file should be
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  writeFile(folder + "/inside", "kept");
  EXPECT_EQ(writeFileWhole(folder, "new", 0600, Sync::kNone), EISDIR);
  EXPECT_EQ(readFile(folder + "/inside"), "kept");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"R1.txt", "T1.txt"}));

  EXPECT_EQ(writeFileWhole(dir.path() + "missing/T1.txt", "new", 0600, Sync::kNone), ENOENT);
}

TEST_F(WholeFileTest, ALibraryMayWriteTheNewFileByName) {
  writeFile(path, "old");
  {
    WholeFile file(path, 0666, Sync::kFileAndFolder);
    ASSERT_EQ(file.create(), 0);
    const std::string hidden = dir.path() + ".T1.txt.";  // and six characters
    EXPECT_EQ(file.newPath().substr(0, hidden.size()), hidden);
    EXPECT_EQ(file.newPath().size(), hidden.size() + 6);
    std::FILE* f = std::fopen(file.newPath().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("written by name", f);
    ASSERT_EQ(std::fclose(f), 0);
    EXPECT_EQ(readFile(path), "old");  // not yet
    EXPECT_EQ(file.commit(), 0);
  }
  EXPECT_EQ(readFile(path), "written by name");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"T1.txt"});

  {
    WholeFile abandoned(path, 0666, Sync::kNone);
    ASSERT_EQ(abandoned.create(), 0);
    EXPECT_EQ(abandoned.write("half"), 0);
  }  // never committed: gone with the object
  EXPECT_EQ(readFile(path), "written by name");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"T1.txt"});
}

}  // namespace
}  // namespace txfile
