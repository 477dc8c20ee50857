/*
 * Finds the program directory from $TXFILE_HOME or from the running executable's folder, and
 * derives and prepares the exchange directory below it. The exchange-directory functions recompute
 * the path from the program directory they are given.
 */
#include "common/program_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/symbolic_link.h"

namespace txfile {

bool programDirectoryFromEnvironment() {
  const char* home = std::getenv("TXFILE_HOME");
  return home && *home;
}

std::string programDirectory() {
  std::string dir;
  if (programDirectoryFromEnvironment()) {
    dir = std::getenv("TXFILE_HOME");
  } else {
    dir = ownExecutable();
    if (!dir.empty())
      dir.erase(dir.rfind('/') + 1);
    else
      dir = "./";
  }
  // Example: TXFILE_HOME=/srv/tx gives "/srv/tx/", while "/srv/tx/" stays as it is.
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string exchangeDirectory(std::string_view programDir) {
  return std::string(programDir) + "TXT/";
}

int ensureExchangeDirectory(std::string_view programDir) {
  std::string dir = exchangeDirectory(programDir);
  dir.pop_back();  // "TXT/" of a file that is no folder would stat as ENOTDIR, not as that file
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  return ::mkdir(dir.c_str(), 0755) == 0 ? 0 : errno;
}

int usableExchangeDirectory(std::string_view programDir) {
  if (const int error = ensureExchangeDirectory(programDir); error != 0) return error;
  const std::string dir = exchangeDirectory(programDir);
  // W_OK lets files be created and renamed in the folder, and X_OK lets them be reached by path.
  // access() checks with the real user id.
  return ::access(dir.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

}  // namespace txfile
