#include "link/device_holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace txfile {
namespace {

// The command line of process `pid`, its arguments joined by spaces; its name in brackets
// when it has none (a kernel thread), empty when /proc does not tell.
std::string commandOf(const std::string& pid) {
  constexpr size_t kLongest = 120;
  std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  for (char& c : text)
    if (c == '\0' || c == '\n') c = ' ';
  if (text.empty()) {
    std::ifstream comm("/proc/" + pid + "/comm");
    std::getline(comm, text);
    if (!text.empty()) text = "[" + text + "]";
  }
  if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
  return text;
}

}  // namespace

std::vector<std::string> deviceHolders(const std::string& device) {
  std::vector<std::string> holders;
  struct stat dev;
  if (::stat(device.c_str(), &dev) != 0) return holders;
  const std::string self = std::to_string(::getpid());
  DIR* proc = ::opendir("/proc");
  if (!proc) return holders;
  while (const dirent* p = ::readdir(proc)) {
    const std::string pid = p->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
      continue;
    const std::string fdDir = "/proc/" + pid + "/fd/";
    DIR* fds = ::opendir(fdDir.c_str());
    if (!fds) continue;  // another user's process, or gone meanwhile
    bool holds = false;
    while (const dirent* f = ::readdir(fds)) {
      struct stat st;
      if (f->d_name[0] == '.' || ::stat((fdDir + f->d_name).c_str(), &st) != 0) continue;
      if (st.st_dev == dev.st_dev && st.st_ino == dev.st_ino) {
        holds = true;
        break;
      }
    }
    ::closedir(fds);
    if (holds) holders.push_back("process " + pid + ": " + commandOf(pid));
  }
  ::closedir(proc);
  return holders;
}

}  // namespace txfile
