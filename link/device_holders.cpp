/*
 * Finds who touches a set of devices by comparing each device's stat identity (file-system device
 * number and inode) with what /proc shows. forEachHolder stats the devices once, walks every
 * numeric /proc entry but this process's own, and calls back once per process whose fd links lead
 * to any of them. deviceHolders turns those pids into "process pid: command" texts, and
 * deviceHolderIds into numbers. lockedDevices reads flock entries from /proc/locks instead, and
 * devicesHeldBy checks one process through an already open /proc directory. Entries that cannot be
 * read are skipped, so the result is empty rather than an error.
 */
#include "link/device_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>

#include "common/text_lines.h"

namespace txfile {
namespace {

struct DeviceId {
  dev_t dev = 0;
  ino_t ino = 0;
};

// stat follows links, so a link to a tty yields the tty's own identity; an empty or missing path
// gives nullopt, which later matches no descriptor.
std::optional<DeviceId> deviceId(const std::string& device) {
  struct stat st;
  if (device.empty() || ::stat(device.c_str(), &st) != 0) return std::nullopt;
  return DeviceId{st.st_dev, st.st_ino};
}

// A /proc file's text; empty when it cannot be read (the process has ended meanwhile).
std::string readAll(const std::string& path) {
  std::string text;
  if (!readWholeFile(path, text)) text.clear();
  return text;
}

// Which of `ids` the descriptors listed in `fdDirectory` (an open /proc/<pid>/fd) lead to;
// the directory is closed.
std::vector<bool> heldThrough(DIR* fdDirectory, const std::vector<std::optional<DeviceId>>& ids) {
  std::vector<bool> held(ids.size(), false);
  while (const dirent* f = ::readdir(fdDirectory)) {
    struct stat st;
    // fstatat with flags 0 follows the fd entry's link to the opened file itself; "." and "..",
    // and descriptors closed between readdir and fstatat, are skipped.
    if (f->d_name[0] == '.' || ::fstatat(::dirfd(fdDirectory), f->d_name, &st, 0) != 0) continue;
    for (size_t k = 0; k < ids.size(); ++k)
      if (ids[k] && st.st_dev == ids[k]->dev && st.st_ino == ids[k]->ino) held[k] = true;
  }
  ::closedir(fdDirectory);
  return held;
}

// Calls `holder(pid)` for every other process that has one of `devices` open.
template <typename Holder>
void forEachHolder(const std::vector<std::string>& devices, Holder holder) {
  std::vector<std::optional<DeviceId>> ids;
  for (const std::string& device : devices) ids.push_back(deviceId(device));
  // When no device could be stat'ed, no descriptor can match, so /proc is not walked at all.
  if (std::none_of(ids.begin(), ids.end(), [](const auto& id) { return id.has_value(); })) return;
  const std::string self = std::to_string(::getpid());
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  while (const dirent* p = ::readdir(proc)) {
    const std::string pid = p->d_name;
    // Only all-digit names are processes; this process is left out so its own open ports are not
    // reported as held elsewhere.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
      continue;
    DIR* fds = ::opendir(("/proc/" + pid + "/fd").c_str());
    if (!fds) continue;  // another user's process, or gone meanwhile
    const std::vector<bool> held = heldThrough(fds, ids);
    // A process holding several of the devices is still reported once.
    if (std::find(held.begin(), held.end(), true) != held.end()) holder(pid);
  }
  ::closedir(proc);
}

}  // namespace

// Trailing NULs are dropped before the rest become spaces, so "stty\0-F\0/dev/ttyS0\0" gives "stty
// -F /dev/ttyS0" with no trailing space. An empty command line (a kernel thread) falls back to
// comm up to its line break: "kworker\n" gives "[kworker]". Text over 120 characters keeps its
// first 120 plus "...".
std::string commandText(std::string_view cmdline, std::string_view comm) {
  constexpr size_t kLongest = 120;
  std::string text(cmdline);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  for (char& c : text)
    if (c == '\0' || c == '\n') c = ' ';
  if (text.empty()) {
    std::string name(comm.substr(0, comm.find('\n')));
    if (!name.empty()) text = "[" + name + "]";
  }
  if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
  return text;
}

std::vector<std::string> deviceHolders(const std::string& device) {
  std::vector<std::string> holders;
  forEachHolder({device}, [&holders](const std::string& pid) {
    const std::string dir = "/proc/" + pid + "/";
    holders.push_back("process " + pid + ": " +
                      commandText(readAll(dir + "cmdline"), readAll(dir + "comm")));
  });
  return holders;
}

std::vector<pid_t> deviceHolderIds(const std::vector<std::string>& devices) {
  std::vector<pid_t> ids;
  forEachHolder(devices, [&ids](const std::string& pid) {
    ids.push_back(static_cast<pid_t>(std::stol(pid)));
  });
  return ids;
}

std::vector<std::string> lockedDevices(const std::vector<std::string>& devices) {
  // "1: FLOCK  ADVISORY  WRITE 4242 00:1a:6 0 EOF": the device as major:minor (hex) of its
  // file system and its inode; "->" marks a process waiting for the lock, which holds nothing.
  std::vector<std::string> locked;
  std::ifstream locks("/proc/locks");
  std::vector<DeviceId> found;
  for (std::string line; std::getline(locks, line);) {
    // Only flock() locks count; a "->" line is a waiter, which holds nothing.
    if (line.find(" FLOCK ") == std::string::npos || line.find("->") != std::string::npos) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    // The search starts at FLOCK so the ':' after the entry number is not taken. In "... WRITE
    // 4242 00:1a:6 0 EOF" the field starts at "00", and sscanf reads major 0, minor 0x1a, inode 6.
    const size_t at = line.find(':', line.find("FLOCK"));
    if (at == std::string::npos || at < 2) continue;
    // The field before the first ':' after FLOCK starts after the last space before it.
    const size_t field = line.rfind(' ', at) + 1;
    if (std::sscanf(line.c_str() + field, "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    // makedev builds the same dev_t encoding that stat reports in st_dev, so the two compare
    // directly.
    found.push_back(DeviceId{makedev(major, minor), static_cast<ino_t>(inode)});
  }
  for (const std::string& device : devices) {
    const std::optional<DeviceId> id = deviceId(device);
    if (!id) continue;
    if (std::any_of(found.begin(), found.end(), [&id](const DeviceId& lock) {
          return lock.dev == id->dev && lock.ino == id->ino;
        }))
      locked.push_back(device);
  }
  return locked;
}

std::vector<std::string> devicesHeldBy(int procDirectory, const std::vector<std::string>& devices) {
  std::vector<std::string> held;
  // Opening "fd" relative to the given directory reads that very process even if its pid has been
  // reused. On success fdopendir takes over fd and heldThrough closes both; on failure fd is
  // closed here.
  const int fd = ::openat(procDirectory, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return held;
  DIR* fds = ::fdopendir(fd);
  if (!fds) {
    ::close(fd);
    return held;
  }
  std::vector<std::optional<DeviceId>> ids;
  for (const std::string& device : devices) ids.push_back(deviceId(device));
  const std::vector<bool> through = heldThrough(fds, ids);
  // heldThrough returns one flag per device, in the same order, so k indexes both.
  for (size_t k = 0; k < devices.size(); ++k)
    if (through[k]) held.push_back(devices[k]);
  return held;
}

}  // namespace txfile
