#pragma once
// txfile-stations as a program: one simulated station device per line of TXT/基站.txt (a
// pseudo-terminal linked as TXT/COM<port>, see station_device.h), and a poll() loop over the
// masters, standard input, a signal descriptor and the simulator's timers. A line whose
// gateway went away (POLLHUP) is left out of the poll set and looked at again every 200 ms,
// so a closed port never spins. Commands come from standard input and the script, as they
// fall due.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/app_support.h"
#include "sim/command.h"
#include "sim/station_device.h"
#include "sim/stations_options.h"
#include "sim/stations_output.h"
#include "sim/stations_sim.h"

namespace txfile::sim {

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
  // A command line as if typed, at the time of the call.
  void command(std::string_view line);
  // A descriptor that becomes readable when the program is asked to end.
  void setSignalFd(int fd) { signalFd_ = fd; }

  int lineCount() const { return static_cast<int>(lines_.size()); }
  bool lineOpen(int i) const { return lines_[i].open; }
  bool linePlugged(int i) const { return lines_[i].plugged; }
  const std::string& linePty(int i) const { return lines_[i].pty(); }
  // Whether the line's master was in the last poll set.
  bool linePolled(int i) const { return lines_[i].polled; }
  const std::string& linkPath(int i) const { return lines_[i].link(); }

 private:
  bool sendToGateway(int station, std::span<const uint8_t> bytes) override;
  void print(const std::string& json) override;
  void error(const std::string& text) override;
  std::string saveTable(int handset, int code, std::span<const uint8_t> records) override;

  bool openLine(const StationLine& s, StationDevice& line);
  void unplug(int i);
  void plug(int i);
  void lineEvent(int i, const char* state, bool withPty);
  bool loadScript();
  // Runs what fell due by `until` (bytes heard, script lines, the simulator's timers),
  // earliest first, each at its own time.
  void runDue(double until);
  double nextEvent() const;
  // What is due for the gateway goes to the pty; a pty that refuses closes the line.
  void deliver(int i);
  void closeLine(int i);
  void readLine(int i);
  void readStdin();
  // Runs a command line at eventTime_.
  void execute(std::string_view text);
  double now() const { return clock_() - start_; }

  StationsOptions options_;
  StationsOutput output_;
  Clock clock_;
  double start_ = 0;
  double readyAt_ = 0;
  double eventTime_ = 0;  // the time of what is being handled: what it sends starts then
  std::unique_ptr<StationsSim> sim_;
  std::vector<StationDevice> lines_;
  std::vector<ScriptLine> script_;
  size_t scriptNext_ = 0;
  InputLines stdin_;
  bool stdinOpen_ = true;
  int signalFd_ = -1;
  bool finished_ = false;
};

// main() of txfile-stations.
int stationsMain(int argc, char** argv);

}  // namespace txfile::sim
