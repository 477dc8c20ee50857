/*
 * Splits text into lines as views into the caller's buffer, skips a leading UTF-8 byte-order mark,
 * and reads a whole file into a string.
 */
#include "common/text_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace txfile {

bool TextLines::next(std::string_view& line) {
  if (rest_.empty()) return false;
  const size_t end = rest_.find('\n');
  // With no LF left, the rest is the last line, and rest_ empties so that the next call returns
  // false. Example: "a\r\nb" gives "a" then "b", and "a\n" gives only "a".
  if (end == std::string_view::npos) {
    line = rest_;
    rest_ = {};
    return true;
  }
  line = rest_.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  rest_.remove_prefix(end + 1);
  return true;
}

std::string_view skipByteOrderMark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

bool readWholeFile(const std::string& path, std::string& bytes, int* error) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errno;
    return false;
  }
  struct stat st;
  // The size is reserved only for regular files, where st_size is the file's length; other files
  // just grow the string.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // EINTR is retried and 0 ends the loop. An error records errno and stops, and `bytes` keeps
    // what was read before it.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      if (error) *error = errno;
    }
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

}  // namespace txfile
