#include "common/program_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace txfile {

std::string programDirectory() {
  std::string dir;
  if (const char* home = std::getenv("TXFILE_HOME"); home && *home) {
    dir = home;
  } else {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
      dir.assign(buf, static_cast<size_t>(n));
      dir.erase(dir.rfind('/') + 1);
    } else {
      dir = "./";
    }
  }
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string exchangeDirectory(std::string_view programDir) { return std::string(programDir) + "TXT/"; }

void ensureExchangeDirectory(std::string_view programDir) {
  std::string dir = exchangeDirectory(programDir);
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  ::mkdir(dir.c_str(), 0755);
}

}  // namespace txfile
