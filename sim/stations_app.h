#pragma once
// txfile-stations as a program: one pseudo-terminal per simulated base station, its slave
// linked as TXT/COM<port>, and a poll() loop over the masters, standard input, a signal
// descriptor and the simulator's timers. A line whose gateway went away (POLLHUP) is left
// out of the poll set and looked at again every 200 ms, so a closed port never spins.
//
// With a line rate (--baud), each station's radio is one half-duplex channel at a tenth of
// the rate in bytes per second: what either side sends is queued on it, every byte due a
// byte time after the one before it, and the handsets hear the gateway's bytes, like the
// gateway gets theirs, only when they are due. Due times follow from the channel's own
// schedule, never from when the loop woke up, so the simulator's timer slack does not
// count against the gateway.

#include <cstdint>
#include <deque>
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
  std::string saveTables;  // empty: tables received are printed, not saved; else ends in '/'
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
  // A command line as if typed, at the time of the call.
  void command(std::string_view line);
  // A descriptor that becomes readable when the program is asked to end.
  void setSignalFd(int fd) { signalFd_ = fd; }

  StationsSim& sim() { return *sim_; }
  int lineCount() const { return static_cast<int>(lines_.size()); }
  bool lineOpen(int i) const { return lines_[i].open; }
  bool linePlugged(int i) const { return lines_[i].plugged; }
  const std::string& linePty(int i) const { return lines_[i].pty; }
  // Whether the line's master was in the last poll set.
  bool linePolled(int i) const { return lines_[i].polled; }
  const std::string& linkPath(int i) const { return lines_[i].link; }

 private:
  // A byte on the air of a paced line.
  struct AirByte {
    uint8_t byte = 0;
    bool frameEnd = false;  // the last byte of a frame: worth waking up for
    double due = 0;         // when it has crossed
  };
  struct Line {
    int master = -1;
    std::string pty;     // slave device
    std::string link;    // TXT/COM<port>
    std::string target;  // what we last pointed the link at
    bool linked = false;
    bool plugged = true;
    bool open = true;
    bool polled = false;
    bool full = false;  // the queue for the gateway overflowed: reported once
    double recheckAt = 0;
    std::vector<uint8_t> outbox;    // for the gateway, waiting for the pty to take it
    std::deque<AirByte> toGateway;  // paced: on the air from the station
    std::deque<AirByte> toStation;  // paced: on the air from the gateway
    double airFree = 0;             // paced: when the channel has carried all it was given
    int scanLeft = 0;               // frame ends in what the gateway writes: bytes to go
    bool scanLength = false;        // ... a start byte seen, its length byte next
  };
  struct ScriptLine {
    double at = 0;
    std::string text;
  };

  bool sendToGateway(int station, std::span<const uint8_t> bytes) override;
  void print(const std::string& json) override;
  void error(const std::string& text) override;
  std::string saveTable(int handset, int code, std::span<const uint8_t> records) override;

  bool openLine(const StationLine& s, Line& line);
  bool openPty(Line& line, std::string* why);
  bool pointLink(Line& line, const std::string& target, std::string* why);
  void unplug(int i);
  void plug(int i);
  void lineEvent(int i, const char* state, bool withPty);
  bool loadScript();
  // Puts bytes on a paced line's air from `from` on, or as soon as it is free.
  // When the loop has something to do on a paced line's air.
  static double wakePoint(const std::deque<AirByte>& air);
  void putOnAir(Line& line, std::deque<AirByte>& air, std::span<const uint8_t> bytes, double from,
                bool fromGateway);
  // Runs what fell due by `until` (bytes heard, script lines, the simulator's timers),
  // earliest first, each at its own time.
  void runDue(double until);
  double nextEvent() const;
  // What is due for the gateway goes to the pty.
  void release(int i);
  void flush(int i);
  void closeLine(int i);
  void dropInFlight(Line& line);
  void readLine(int i);
  void readStdin();
  // Runs a command line at eventTime_.
  void execute(std::string_view text);
  double now() const { return clock_() - start_; }

  StationsOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  Clock clock_;
  double start_ = 0;
  double readyAt_ = 0;
  double eventTime_ = 0;  // the time of what is being handled: what it sends starts then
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
