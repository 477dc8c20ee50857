#pragma once
// txfile-stations as a program: one pseudo-terminal per simulated base station, its slave
// linked as TXT/COM<port>, and a poll() loop over the masters, standard input, a signal
// descriptor and the simulator's timers. A line whose gateway went away (POLLHUP) is left
// out of the poll set and looked at again every 200 ms, so a closed port never spins.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/stations_sim.h"

namespace txfile::sim {

struct StationsOptions {
  std::string home;    // ends in '/'
  std::string script;  // empty: none
  Impairments impairments;
  int baud = 0;  // 0: unpaced
  bool readStdin = true;
};

// Parses the command line (without the program name); nullopt with *error set, or with
// *error empty when only help was asked for.
std::optional<StationsOptions> parseStationsOptions(const std::vector<std::string>& args,
                                                    std::string* error);
extern const char kStationsUsage[];

class StationsApp : private StationsIo {
 public:
  using Clock = std::function<double()>;
  StationsApp(StationsOptions options, std::ostream& out, std::ostream& err, Clock clock = {});
  ~StationsApp() override;
  StationsApp(const StationsApp&) = delete;
  StationsApp& operator=(const StationsApp&) = delete;

  // Reads the files, opens the lines and prints "ready"; false (with a message) when there
  // is nothing to simulate.
  bool setUp();
  // One round of the loop: waits at most maxWaitMs for something to do, does it. False
  // once the simulator is to end (quit, a signal).
  bool step(int maxWaitMs);
  // Until quit or a signal; the exit code.
  int run();
  // A command line as if typed.
  void command(std::string_view line);
  void setSignalFd(int fd) { signalFd_ = fd; }

  StationsSim& sim() { return *sim_; }
  int lineCount() const { return static_cast<int>(lines_.size()); }
  bool lineOpen(int i) const { return lines_[i].open; }
  // Whether the line's master was in the last poll set.
  bool linePolled(int i) const { return lines_[i].polled; }
  const std::string& linkPath(int i) const { return lines_[i].link; }

 private:
  struct Line {
    int master = -1;
    std::string pty;   // slave device
    std::string link;  // TXT/COM<port>
    bool linked = false;
    bool open = true;
    bool polled = false;
    bool full = false;  // the outbox overflowed: reported once
    double recheckAt = 0;
    std::vector<uint8_t> outbox;
    double freeAt = 0;  // pacing: when the line may take the next bytes
  };
  struct ScriptLine {
    double at = 0;
    std::string text;
  };

  bool sendToGateway(int station, std::span<const uint8_t> bytes) override;
  void print(const std::string& json) override;
  void error(const std::string& text) override;

  bool openLine(const StationLine& s, Line& line);
  bool loadScript();
  void flush(int i);
  void closeLine(int i);
  void readLine(int i);
  void readStdin();
  double now() const { return clock_() - start_; }

  StationsOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  Clock clock_;
  double start_ = 0;
  double readyAt_ = 0;
  std::unique_ptr<StationsSim> sim_;
  std::vector<Line> lines_;
  std::vector<ScriptLine> script_;
  size_t scriptNext_ = 0;
  std::string stdinBuffer_;
  bool stdinOpen_ = true;
  int signalFd_ = -1;
  bool finished_ = false;
};

// main() of txfile-stations.
int stationsMain(int argc, char** argv);

}  // namespace txfile::sim
