/*
 * Prepares a program directory for a replay. It refuses a home whose TXT/ exists without the
 * replay mark. Otherwise it makes the home, writes the mark, makes TXT/, clears the last replay's
 * files and links from it, writes the allowed site files, and makes or reuses the operator FIFO.
 * Each step reports its failure through *error and ends the lay-out there.
 */
#include "sim/replay_home.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_report.h"
#include "common/whole_file.h"
#include "sim/replay_plan.h"

namespace txfile::sim {
namespace {

constexpr const char* kMark = ".txfile-replay";

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool makeDirectory(const std::string& path, std::string* error) {
  // An entry already at the path counts as success, so laying out the same home again goes on.
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  *error = "cannot create " + path + ": " + systemReason(errno);
  return false;
}

// The files and links the last replay left in TXT/ (its laid-out files, the gateway's requests,
// backups and links to ptys); folders stay.
bool empty(const std::string& txt, std::string* error) {
  DIR* dir = opendir(txt.c_str());
  if (!dir) {
    *error = "cannot read " + txt + ": " + systemReason(errno);
    return false;
  }
  bool ok = true;
  while (const dirent* e = readdir(dir)) {
    const std::string path = txt + e->d_name;
    struct stat st {};
    // Directories (. and .. among them) and FIFOs are passed over; lstat means a link is removed
    // itself, never followed.
    if (lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
    if (unlink(path.c_str()) != 0) {
      *error = "cannot remove " + path + ": " + systemReason(errno);
      ok = false;
      break;
    }
  }
  closedir(dir);
  return ok;
}

}  // namespace

std::string replayOperatorPath(const std::string& home) {
  return home + "replay-operator";
}

bool isReplayHome(const std::string& home) {
  return exists(home + kMark);
}

bool layOutReplayHome(const std::string& home,
                      const std::vector<std::pair<std::string, std::string>>& files,
                      std::string* error) {
  const std::string txt = home + "TXT/";
  if (exists(txt) && !isReplayHome(home)) {
    *error = txt + " exists and was not laid out by a replay; give --home a new directory";
    return false;
  }
  if (!makeDirectory(home, error)) return false;
  // The mark is written before TXT/ is made, so a TXT/ this call creates is recognised as a
  // replay's on the next run, even if a later step fails.
  if (const int e = writeFileWhole(home + kMark, "", 0644, Sync::kNone); e != 0) {
    *error = "cannot write " + home + kMark + ": " + systemReason(e);
    return false;
  }
  if (!makeDirectory(txt, error) || !empty(txt, error)) return false;
  for (const auto& [name, bytes] : files) {
    if (!isSiteFileName(name)) continue;
    if (const int e = writeFileWhole(txt + name, bytes, 0644, Sync::kNone); e != 0) {
      *error = "cannot write " + txt + name + ": " + systemReason(e);
      return false;
    }
  }
  const std::string fifo = replayOperatorPath(home);
  struct stat st {};
  if (lstat(fifo.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) {
    *error = fifo + " exists and is not a FIFO";
    return false;
  }
  // st was zeroed, so when lstat found nothing its mode is not a FIFO and a new one is made; a
  // FIFO already there is reused as it is.
  if (!S_ISFIFO(st.st_mode) && mkfifo(fifo.c_str(), 0600) != 0) {
    *error = "cannot make the FIFO " + fifo + ": " + systemReason(errno);
    return false;
  }
  return true;
}

}  // namespace txfile::sim
