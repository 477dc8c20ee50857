#pragma once
// Plain helpers shared by the tests, the simulators' included: recording boxes and timers,
// temporary folders, files and hex bytes. The fakes of the core's interfaces are in fakes.h;
// station frames come from the simulated stations' own encoder (sim/station_frame.h).

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/message_boxes.h"
#include "common/timers.h"

namespace txfile::testing {

// Collects box texts instead of showing them.
class RecordingBoxes : public MessageBoxes {
 public:
  using MessageBoxes::show;
  void show(const BoxRequest& box) override;
  std::vector<std::string> texts() const;
  void clear();

 private:
  mutable std::mutex m_;
  std::vector<BoxRequest> boxes_;
};

// Records which timers run; tests fire them by hand.
class FakeTimers : public TimerService {
 public:
  void start(int id, int periodMs) override {
    running[id] = periodMs;
    ++starts[id];
  }
  void stop(int id) override { running.erase(id); }
  bool isRunning(int id) const { return running.count(id) != 0; }
  std::map<int, int> running;  // id -> period
  std::map<int, int> starts;
};

// A fresh empty directory under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }  // ends in '/'

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// The names in a folder, "." and ".." left out.
std::set<std::string> namesIn(const std::string& folder);

// While it lives, no file of this process may grow beyond `bytes`: a write past that fails
// with EFBIG (SIGXFSZ is ignored meanwhile), as a write to a full disk fails, without root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = SIG_DFL;
};
std::vector<uint8_t> bytesOf(std::string_view spacedHex);

// The event log's lines that `act` writes, each without its time: "warning: station 2 ... lost".
std::vector<std::string> eventsDuring(const std::function<void()>& act);

}  // namespace txfile::testing
