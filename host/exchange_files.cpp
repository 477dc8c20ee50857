/*
 * Builds every path of the exchange directory from the program directory, and reads and writes the
 * files shared with the host: the hotel name, the version stamp, the table backups, and a
 * byte-for-byte comparison of a table with its backup. A read or write that fails shows a box from
 * exchangeFileBox with the full path and errno. The caller then gets a fallback (spaces, the
 * default stamp) or false. The stamp and the backups go through writeFileWhole with file and
 * folder synced, while tableUnchanged reads both files block by block with readFull. The only
 * state is the program directory and the references to the boxes and the clock.
 */
#include "host/exchange_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/program_directory.h"
#include "common/whole_file.h"
#include "host/exchange_io.h"
#include "host/host_box_texts.h"

namespace txfile {
namespace {

// Reads up to `n` bytes, fewer only at the end of the file; -1 on an error.
ssize_t readFull(int fd, char* buf, size_t n) {
  // Short reads are added up until `n` bytes have arrived, and an EINTR retries the same read. A 0
  // from read stops the loop, so a count below `n` means end of file.
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, buf + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// The version stamp and the backups are shared with the host: 0666 less the umask, as any new
// file of the program's user.
constexpr mode_t kSharedFileMode = 0666;

}  // namespace

ExchangeFiles::ExchangeFiles(std::string programDir, MessageBoxes& boxes, const WallClock& clock)
    : programDir_(std::move(programDir)), boxes_(boxes), clock_(clock) {}

std::string ExchangeFiles::inExchange(std::string_view name) const {
  // All full paths pass through here, so the directory is decided in one place.
  return exchangeDirectory(programDir_) + std::string(name);
}

std::string ExchangeFiles::stationListPath() const {
  return inExchange("基站.txt");
}
std::string ExchangeFiles::handsetListPath() const {
  return inExchange("点菜机.txt");
}
std::string ExchangeFiles::versionStampPath() const {
  return tablePath(kVersionStampFile);
}
std::string ExchangeFiles::hotelNamePath() const {
  return inExchange("酒店名称.txt");
}
std::string ExchangeFiles::requestPath(int exchange) const {
  // `exchange` is not checked here; HostLink passes 1-8, so exchange 3 gives T3.txt.
  return inExchange("T" + std::to_string(exchange) + ".txt");
}
std::string ExchangeFiles::replyPath(int exchange) const {
  return inExchange("R" + std::to_string(exchange) + ".txt");
}
std::string ExchangeFiles::loginPath() const {
  return inExchange(kLoginFileName);
}
std::string ExchangeFiles::tablePath(std::string_view table) const {
  return inExchange(std::string(table) + ".txt");
}
std::string ExchangeFiles::backupPath(std::string_view table) const {
  return inExchange(std::string(table) + ".bak");
}
// Unlike the path methods, it does not use the program directory, so it can be static.
std::string ExchangeFiles::tableFileName(std::string_view table) {
  return "TXT/" + std::string(table) + ".txt";
}

std::array<uint8_t, 20> ExchangeFiles::hotelNameField() {
  std::array<uint8_t, kHotelNameWidth> field;
  // Filled with spaces first, so an unread file leaves 20 spaces and a short name has spaces on
  // both sides.
  field.fill(' ');
  std::string name;
  const std::string path = hotelNamePath();
  int error = 0;
  if (!readFirstLine(path, name, &error)) {
    boxes_.show(exchangeFileBox(ExchangeFileFailure::kHotelNameUnread, path, error));
    return field;
  }
  const size_t length = std::min(name.size(), kHotelNameWidth);
  // Centring: a 6-byte name gives lead (20-6)/2 = 7, so 7 spaces come before and 7 after. A 7-byte
  // name gives lead 6, then 7 spaces after. A name of 20 bytes or more gets lead 0 and is cut to
  // its first 20 bytes.
  const size_t lead = name.size() < kHotelNameWidth ? (kHotelNameWidth - name.size()) / 2 : 0;
  std::memcpy(field.data() + lead, name.data(), length);
  return field;
}

std::string ExchangeFiles::versionStamp() {
  std::string stamp;
  const std::string path = versionStampPath();
  int error = 0;
  if (!readFirstLine(path, stamp, &error)) {
    boxes_.show(exchangeFileBox(ExchangeFileFailure::kVersionStampUnread, path, error));
    return std::string(kDefaultVersionStamp);
  }
  // Only the byte count is checked, not whether the bytes are digits.
  if (stamp.size() != kVersionStampLength) {
    boxes_.show(malformedVersionStampBox(path, stamp.size()));
    return std::string(kDefaultVersionStamp);
  }
  return stamp;
}

void ExchangeFiles::writeVersionStamp() {
  const std::tm t = clock_.localNow();
  // Wide enough for any int fields, so a bad clock gives a malformed stamp, not an overrun.
  char text[80];
  // Four digits of year and two for each of the five other fields make 14 characters, the length
  // versionStamp accepts. A field outside its usual range widens the text, and the stamp is then
  // rejected when it is read back.
  int n = std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900,
                        t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  const std::string path = versionStampPath();
  // Written whole and synced: a full disk or a crash leaves the old stamp, never a short one.
  const int error = n < 0 ? EINVAL
                          : writeFileWhole(path, std::string_view(text, static_cast<size_t>(n)),
                                           kSharedFileMode, Sync::kFileAndFolder);
  // A negative snprintf result is mapped to EINVAL, so it is reported with the same box as a
  // failed write.
  if (error != 0)
    boxes_.show(exchangeFileBox(ExchangeFileFailure::kVersionStampUnwritten, path, error));
}

bool ExchangeFiles::backUpTable(std::string_view table) {
  // The table is read whole before the backup is touched, so a table that cannot be read
  // leaves the old backup as it was.
  std::string bytes;
  const std::string source = tablePath(table);
  int error = 0;
  if (!readWholeFile(source, bytes, &error)) {
    boxes_.show(exchangeFileBox(ExchangeFileFailure::kTableUnread, source, error));
    return false;
  }
  const std::string backup = backupPath(table);
  // Written with the same mode and sync as the stamp.
  error = writeFileWhole(backup, bytes, kSharedFileMode, Sync::kFileAndFolder);
  if (error != 0) {
    boxes_.show(exchangeFileBox(ExchangeFileFailure::kBackupUnwritten, backup, error));
    return false;
  }
  return true;
}

bool ExchangeFiles::tableUnchanged(std::string_view table) const {
  const std::string a = tablePath(table);
  const std::string b = backupPath(table);
  // Both files are opened before any check. If either fails to open, `same` stays false and the
  // table counts as changed.
  int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
  int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = false;
  struct stat sa, sb;
  // Sizes are compared first, so files of different length are never read. S_ISREG keeps a
  // directory or device under either name from being read.
  if (fa >= 0 && fb >= 0 && ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) &&
      S_ISREG(sb.st_mode) && sa.st_size == sb.st_size) {
    // Each pass reads one block from each file. Since the sizes matched, `na != nb` happens only
    // if a file changed while it was being read. Reaching `na == 0` means every earlier block
    // matched, and memcmp of 0 bytes compares equal.
    char ba[16384], bb[16384];
    for (;;) {
      ssize_t na = readFull(fa, ba, sizeof ba);
      ssize_t nb = readFull(fb, bb, sizeof bb);
      if (na < 0 || nb < 0 || na != nb) break;
      if (std::memcmp(ba, bb, static_cast<size_t>(na)) != 0) break;
      if (na == 0) {
        same = true;
        break;
      }
    }
  }
  // Whichever file opened is closed, even when the other did not open.
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

}  // namespace txfile
