/*
 * Runs txfile-stations. Each base station in the station file gets a StationDevice, and the
 * simulator is built over the lines that opened. StationsApp serves as the simulator's StationsIo:
 * the simulator sends bytes, output and saved tables back through it. Each step() polls the
 * masters, standard input and the termination pipe, with a timeout up to the next scheduled event.
 * It then reads what arrived and runs due events in time order through runDue. Finally it pushes
 * due bytes to every plugged pty. Termination signals write a byte to a non-blocking pipe that the
 * loop polls.
 */
#include "sim/stations_app.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <limits>

#include "common/file_report.h"
#include "common/hex_text.h"
#include "common/json_line.h"
#include "common/text_lines.h"
#include "common/whole_file.h"
#include "sim/app_support.h"
#include "sim/replay_stations_app.h"

namespace txfile::sim {
namespace {

// How long a closed line stays out of the poll set before it is polled again.
constexpr double kRecheckSeconds = 0.2;
constexpr double kNever = std::numeric_limits<double>::max();

// Self-pipe: the signal handler writes to [1], and [0] is handed to the loop as its signal
// descriptor.
int terminationPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
  // Only write() is used inside the handler, and errno is restored so the interrupted code sees
  // its own value.
  const int saved = errno;
  const char byte = 1;
  if (write(terminationPipe[1], &byte, 1) < 0) {
  }  // full already: the loop has been told
  errno = saved;
}

}  // namespace

// With no clock given, monotonicSeconds is used; start_ makes now() count from construction.
StationsApp::StationsApp(StationsOptions options, std::ostream& out, std::ostream& err, Clock clock)
    : options_(std::move(options)),
      output_(out, err, options_.saveTables),
      clock_(clock ? std::move(clock) : monotonicSeconds) {
  start_ = clock_();
  stdinOpen_ = options_.readStdin;
}

StationsApp::~StationsApp() {
  for (StationDevice& line : lines_) line.removeLinkAndClose();
}

void StationsApp::print(const std::string& json) {
  output_.print(json);
}

void StationsApp::error(const std::string& text) {
  output_.error(text);
}

std::string StationsApp::saveTable(int handset, int code, std::span<const uint8_t> records) {
  return output_.saveTable(handset, code, records);
}

bool StationsApp::openLine(const StationLine& s, StationDevice& line) {
  std::string station =
      "station " + std::to_string(s.number) + " (line " + std::to_string(s.lineNumber) + "): ";
  struct stat st {};
  // lstat, not stat: an existing symbolic link, even a dangling one, may be replaced, but any
  // other file under the link name stops this station.
  if (lstat(line.link().c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    error(station + line.link() +
          " exists and is not a symbolic link; it is left alone and the station not simulated");
    return false;
  }
  std::string why;
  if (!line.openPty(&why) || !line.pointLink(line.pty(), &why)) {
    error(station + why);
    return false;
  }
  return true;
}

void StationsApp::lineEvent(int i, const char* state, bool withPty) {
  JsonObject o;
  // Event times are seconds since "ready", to three decimals.
  o.real("time", now() - readyAt_, 3)
      .text("event", "line")
      .num("station", sim_->station(i).number)
      .text("state", state);
  if (withPty) o.text("link", lines_[i].link()).text("target", lines_[i].target());
  print(o.str());
}

void StationsApp::unplug(int i) {
  StationDevice& line = lines_[i];
  std::string name = "unplug: station " + std::to_string(sim_->station(i).number);
  if (!line.plugged) return error(name + " is unplugged already");
  // The link first, as the device manager drops an adapter's name: a pty number freed
  // by the close below may be handed to someone else at once, and must not be found
  // under the station's name.
  std::string gone = "/dev/serial/by-id/txfile-stations-" + std::to_string(getpid()) + "-station-" +
                     std::to_string(sim_->station(i).number);
  std::string why;
  if (line.linked() && !line.pointLink(gone, &why)) error(name + ": " + why);
  // Closing drops the pty, in-flight bytes are discarded in both directions, and the simulator is
  // told the line is gone.
  line.closeMaster();
  line.plugged = false;
  line.open = false;
  line.dropInFlight();
  sim_->lineClosed(i);
  lineEvent(i, "unplugged", true);
}

void StationsApp::plug(int i) {
  StationDevice& line = lines_[i];
  std::string name = "plug: station " + std::to_string(sim_->station(i).number);
  if (line.plugged) return error(name + " is plugged in already");
  std::string why;
  if (!line.openPty(&why)) return error(name + ": " + why);
  // If the link cannot be pointed, the new master is closed again, so the line stays fully
  // unplugged.
  if (!line.pointLink(line.pty(), &why)) {
    line.closeMaster();
    return error(name + ": " + why);
  }
  line.plugged = true;
  line.open = true;
  lineEvent(i, "plugged", true);
}

bool StationsApp::loadScript() {
  // An empty script path means no script. A file that cannot be read aborts setup, while
  // unparsable lines are only reported.
  if (options_.script.empty()) return true;
  std::string bytes;
  if (int e = 0; !readWholeFile(options_.script, bytes, &e)) {
    error("cannot read the script " + options_.script + ": " + systemReason(e));
    return false;
  }
  std::vector<std::string> skipped;
  script_ = parseScript(bytes, &skipped);
  for (const std::string& note : skipped) error(options_.script + " " + note + "; skipped");
  return true;
}

bool StationsApp::setUp() {
  std::string stationPath = options_.home + "TXT/基站.txt";
  std::string handsetPath = options_.home + "TXT/点菜机.txt";
  StationFile stations = readStationFile(stationPath);
  if (!stations.readable) {
    error("cannot read " + stationPath + ": " + stations.error);
    return false;
  }
  for (const std::string& w : stations.warnings) error(stationPath + " " + w);
  HandsetFile handsets = readHandsetFile(handsetPath);
  // A missing handset file is not fatal: the stations run with no handsets.
  if (!handsets.readable)
    error("cannot read " + handsetPath + ": " + handsets.error + "; no handsets");
  for (const std::string& w : handsets.warnings) error(handsetPath + " " + w);
  if (!loadScript()) return false;

  std::vector<StationLine> usable;
  for (const StationLine& s : stations.stations) {
    StationDevice line(options_.home + "TXT/COM" + std::to_string(s.port), options_.baud);
    if (openLine(s, line)) {
      usable.push_back(s);
      // usable and lines_ grow together, so index i names the same station in sim_ and in lines_.
      lines_.push_back(std::move(line));
    } else {
      // openPty may have succeeded before pointLink failed, so the master is closed here.
      line.closeMaster();
    }
  }
  if (usable.empty()) {
    error("no base station to simulate in " + stationPath);
    return false;
  }
  sim_ = std::make_unique<StationsSim>(usable, handsets.handsets, options_.impairments,
                                       static_cast<StationsIo&>(*this), now());
  // readyAt_ is set after the simulator is built; all later event times count from it.
  readyAt_ = now();
  output_.setTimeOrigin(std::chrono::system_clock::now());

  std::string list = "[";
  for (size_t i = 0; i < usable.size(); ++i) {
    if (i) list += ',';
    list += JsonObject()
                .num("station", usable[i].number)
                .num("port", usable[i].port)
                .text("link", lines_[i].link())
                .text("pty", lines_[i].pty())
                .str();
  }
  list += "]";
  std::string hs = "[";
  for (int i = 0; i < sim_->handsetCount(); ++i) {
    if (i) hs += ',';
    hs += JsonObject()
              .num("handset", sim_->handsetNumber(i))
              .num("station", sim_->station(sim_->handsetStation(i)).number)
              .text("address", toHex(sim_->handsetAddress(i)))
              .str();
  }
  hs += "]";
  print(JsonObject()
            .real("time", 0, 3)
            .text("event", "ready")
            .text("home", options_.home)
            .raw("stations", list)
            .raw("handsets", hs)
            .str());
  return true;
}

// Called by the simulator. The bytes are stamped with eventTime_, the time of the event being
// handled, so a paced line schedules them from then and not from when the loop got round to them.
bool StationsApp::sendToGateway(int i, std::span<const uint8_t> bytes) {
  StationDevice& line = lines_[i];
  if (!line.plugged || !line.open) return false;
  bool firstOverflow = false;
  if (!line.queueForGateway(bytes, eventTime_, &firstOverflow)) {
    // Overflow is reported only on the first refusal after the queue was not full.
    if (firstOverflow) error("nobody reads " + line.link() + "; what its station sends is dropped");
    return false;
  }
  deliver(i);
  return true;
}

void StationsApp::deliver(int i) {
  if (!lines_[i].deliver(now())) closeLine(i);
}

void StationsApp::closeLine(int i) {
  StationDevice& line = lines_[i];
  // recheckAt is pushed on every refusal, even for a line already closed, so a refusing pty is
  // retried no more than every 200 ms.
  line.recheckAt = now() + kRecheckSeconds;
  if (!line.open) return;
  line.open = false;
  line.dropInFlight();
  sim_->lineClosed(i);
  lineEvent(i, "closed", false);
}

void StationsApp::readLine(int i) {
  uint8_t buf[4096];
  for (;;) {
    // The master is non-blocking, so this drains everything waiting and stops at EAGAIN.
    ssize_t n = read(lines_[i].master(), buf, sizeof buf);
    if (n > 0) {
      std::span<const uint8_t> bytes(buf, static_cast<size_t>(n));
      if (lines_[i].paced()) {
        // Paced: the bytes go on the air and reach the simulator byte by byte in runDue, when each
        // is due.
        lines_[i].hearFromGateway(bytes, now());
      } else {
        eventTime_ = now();
        sim_->receive(i, bytes, eventTime_);
      }
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // A zero-byte read or any other error also closes the line.
    closeLine(i);  // EIO: nobody holds the slave any more
    return;
  }
}

void StationsApp::command(std::string_view text) {
  eventTime_ = now();
  execute(text);
}

void StationsApp::execute(std::string_view text) {
  CommandLine parsed = parseCommandLine(text, false);
  if (parsed.blank) return;
  if (!parsed.command) {
    error(parsed.error + "; skipped");
    return;
  }
  print(JsonObject()
            .real("time", eventTime_ - readyAt_, 3)
            .text("event", "command")
            .text("text", text)
            .str());
  const Command& c = *parsed.command;
  // plug and unplug are handled here because they touch the devices; every other command goes to
  // the simulator.
  if (c.kind == Command::kUnplug || c.kind == Command::kPlug) {
    int st = sim_->stationIndex(c.station);
    if (st < 0)
      error(std::string(c.kind == Command::kPlug ? "plug" : "unplug") + ": station " +
            std::to_string(c.station) + " is not simulated");
    else if (c.kind == Command::kUnplug)
      unplug(st);
    else
      plug(st);
    return;
  }
  sim_->execute(c, eventTime_);
  if (sim_->quitRequested()) finished_ = true;
}

// Called only when poll() found input waiting, so the read does not block.
void StationsApp::readStdin() {
  const auto read = stdin_.readWaiting(
      STDIN_FILENO,
      [this](const std::string& text) {
        command(text);
        // Returning false after a quit stops further lines of the same read from running.
        return !finished_;
      },
      [this](const std::string& why) { error(why); });
  if (read == InputLines::Read::kEnded) stdinOpen_ = false;  // keep simulating, stop reading
}

void StationsApp::runDue(double until) {
  while (!finished_) {
    // Each pass runs one event only, the earliest, so anything it schedules is weighed in the next
    // pass. On equal times the order of the checks decides: heard bytes first (lowest line), then
    // the script, then the timer.
    enum { kNothing, kHeard, kScript, kTimer } what = kNothing;
    double at = kNever;
    int line = -1;
    for (size_t i = 0; i < lines_.size(); ++i) {
      const std::deque<StationDevice::AirByte>& air = lines_[i].towardsHandsets();
      if (!air.empty() && air.front().due < at) {
        at = air.front().due;
        what = kHeard;
        line = static_cast<int>(i);
      }
    }
    if (scriptNext_ < script_.size() && readyAt_ + script_[scriptNext_].at < at) {
      at = readyAt_ + script_[scriptNext_].at;
      what = kScript;
    }
    // The simulator acts at exactly the time it asks for, so a tick then always acts.
    if (double wake = sim_->nextWake(); wake < at) {
      at = wake;
      what = kTimer;
    }
    if (what == kNothing || at > until) return;
    eventTime_ = at;
    switch (what) {
      case kHeard: {
        // The byte is copied before pop_front, which would invalidate a reference to it.
        const uint8_t byte = lines_[line].towardsHandsets().front().byte;
        lines_[line].towardsHandsets().pop_front();
        sim_->receive(line, std::span<const uint8_t>(&byte, 1), at);
        break;
      }
      case kScript:
        execute(script_[scriptNext_++].text);
        break;
      case kTimer:
        sim_->tick(at);
        break;
      case kNothing:
        break;
    }
    if (sim_->quitRequested()) finished_ = true;
  }
}

double StationsApp::nextEvent() const {
  double wake = sim_->nextWake();
  // Script times are relative to readyAt_, e.g. "@2.5" falls due at readyAt_ + 2.5.
  if (scriptNext_ < script_.size()) wake = std::min(wake, readyAt_ + script_[scriptNext_].at);
  for (const StationDevice& line : lines_) {
    if (!line.plugged) continue;
    // A closed line already in the poll set waits on poll itself; one left out needs a wake at
    // recheckAt to be put back.
    if (!line.open && !line.polled) wake = std::min(wake, line.recheckAt);
    wake = std::min(wake, line.nextWake());
  }
  return wake;
}

bool StationsApp::step(int maxWaitMs) {
  if (finished_) return false;
  std::vector<pollfd> fds;
  std::vector<int> lineOf;
  double t = now();
  for (size_t i = 0; i < lines_.size(); ++i) {
    StationDevice& line = lines_[i];
    // Polled: plugged and open, or closed whose recheck time has come.
    line.polled = line.plugged && (line.open || t >= line.recheckAt);
    if (!line.polled) continue;
    short events = POLLIN;
    // POLLOUT is asked for only with output pending, so a writable pty does not wake the loop for
    // nothing.
    if (line.open && line.hasPendingOutput()) events |= POLLOUT;
    fds.push_back({line.master(), events, 0});
    lineOf.push_back(static_cast<int>(i));
  }
  // Entries below fixed are lines in lineOf order; standard input and the signal descriptor
  // follow.
  size_t fixed = fds.size();
  if (stdinOpen_) fds.push_back({STDIN_FILENO, POLLIN, 0});
  if (signalFd_ >= 0) fds.push_back({signalFd_, POLLIN, 0});
  double wait = std::max(0.0, maxWaitMs / 1000.0);
  // The wait is capped by maxWaitMs and cut to the next event. With 1000 ms and an event 0.25 s
  // away, the wait is 0.25; an overdue event gives 0.
  if (double wake = nextEvent(); wake < kNever) wait = std::clamp(wake - t, 0.0, wait);
  // Nanoseconds, not poll()'s rounded-up milliseconds: due times are kept to the byte.
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(wait);
  // 0.25 s gives tv_sec 0, tv_nsec 250000000.
  timeout.tv_nsec = static_cast<long>((wait - static_cast<double>(timeout.tv_sec)) * 1e9);
  int ready = ppoll(fds.data(), fds.size(), &timeout, nullptr);
  // EINTR means a signal came in; its byte in the pipe is seen on the next step, and ready < 0
  // skips the handling below.
  if (ready < 0 && errno != EINTR) {
    error("poll: " + systemReason(errno));
    return false;
  }
  // A closed line polled without a hang-up has been opened again, even with nothing to read.
  for (size_t k = 0; k < fixed && ready >= 0; ++k) {
    int i = lineOf[k];
    StationDevice& line = lines_[i];
    short ev = fds[k].revents;
    if (!line.open) {
      // Still hung up: stay closed and try again after the recheck interval.
      if (ev & (POLLHUP | POLLERR)) {
        line.recheckAt = now() + kRecheckSeconds;
        continue;
      }
      line.open = true;
      lineEvent(i, "open", false);
    }
    if (ev & POLLIN) readLine(i);
    // Reading comes before the hang-up check, so bytes sent just before a close are still handled.
    if (line.open && (ev & (POLLHUP | POLLERR))) closeLine(i);
  }
  for (size_t k = fixed; k < fds.size() && ready > 0; ++k) {
    if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    if (fds[k].fd == signalFd_) {
      char drained[64];
      // Any byte drained means a termination signal arrived.
      if (read(signalFd_, drained, sizeof drained) > 0) finished_ = true;
    } else {
      readStdin();
    }
  }
  // Input just read is handled first, then whatever fell due by now, then every plugged line gets
  // the bytes due for its gateway.
  runDue(now());
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].plugged) deliver(static_cast<int>(i));
  if (sim_->quitRequested()) finished_ = true;
  return !finished_;
}

int StationsApp::run() {
  // A 1000 ms cap wakes the loop at least once a second even with nothing scheduled.
  while (step(1000)) {
  }
  return 0;
}

int stationsMain(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string why;
  auto options = parseStationsOptions(args, &why);
  if (!options) return refusedCommandLine("txfile-stations", why, kStationsUsage);
  // Ignored so writes to a reader that went away fail with an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  // Non-blocking so the handler never blocks on a full pipe; close-on-exec keeps it out of child
  // processes.
  if (pipe2(terminationPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::cerr << "txfile-stations: pipe: " << systemReason(errno) << '\n';
    return 1;
  }
  // No SA_RESTART: a write to a standard output that nobody reads gives up when the signal
  // comes, instead of keeping us from ever seeing it.
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  if (!options->replayFiles.empty())
    return runStationsReplay(*options, terminationPipe[0], std::cout, std::cerr);
  int code = 1;
  {
    // Scoped so the destructor removes the links and closes the masters before returning.
    StationsApp app(*options, std::cout, std::cerr);
    app.setSignalFd(terminationPipe[0]);
    // code stays 1 when setUp finds nothing to simulate.
    if (app.setUp()) code = app.run();
  }
  return code;
}

}  // namespace txfile::sim
