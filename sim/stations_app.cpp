#include "sim/stations_app.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

#include "common/file_report.h"
#include "common/hex_text.h"
#include "common/json_line.h"
#include "common/whole_file.h"
#include "sim/app_support.h"

namespace txfile::sim {
namespace {

constexpr double kRecheckSeconds = 0.2;
constexpr size_t kMaxOutbox = 64 * 1024;
// A paced line is served at least this often while bytes are on its air, and at every
// frame's end.
constexpr double kPaceSliceSeconds = 0.01;
constexpr double kNever = std::numeric_limits<double>::max();

bool probability(const std::string& text, double& out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || errno != 0 || *end != '\0' || !(v >= 0.0 && v <= 1.0)) return false;
  out = v;
  return true;
}

bool wholeNumber(const std::string& text, uint64_t& out) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out = std::stoull(text);
  return true;
}

int terminationPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  if (write(terminationPipe[1], &byte, 1) < 0) {
  }  // full already: the loop has been told
  errno = saved;
}

}  // namespace

const char kStationsUsage[] =
    "usage: txfile-stations [--home DIR] [--script FILE] [--loss P] [--corrupt P] [--duplicate P]\n"
    "                       [--seed N] [--baud 9600] [--save-tables DIR] [--no-stdin]\n"
    "Simulated base stations and handsets on pseudo-terminals linked as DIR/TXT/COM<port>.\n"
    "Commands on standard input or in the script (script lines may start with @SECONDS):\n"
    "  poweron H | login H USER PASSWORD | order H ORDERID DISH:COUNT... |\n"
    "  request H APPID PAGEID [HEX] | page H APPID PAGE | testreq H LENGTH BYTE |\n"
    "  linktest S | move H S | switch S on|off | silent H on|off | refuse H on|off |\n"
    "  unplug S | plug S | quit\n";

std::optional<StationsOptions> parseStationsOptions(const std::vector<std::string>& args,
                                                    std::string* error) {
  StationsOptions o;
  o.home = homeFromEnvironment();
  auto take = [&](const std::string& name, const std::string& value) {
    uint64_t n = 0;
    if (name == "--no-stdin") {
      o.readStdin = false;
    } else if (name == "--home") {
      o.home = withSlash(value);
    } else if (name == "--script") {
      o.script = value;
    } else if (name == "--save-tables") {
      o.saveTables = withSlash(value);
    } else if (name == "--loss" || name == "--corrupt" || name == "--duplicate") {
      double& p = name == "--loss"      ? o.impairments.loss
                  : name == "--corrupt" ? o.impairments.corrupt
                                        : o.impairments.duplicate;
      if (!probability(value, p)) {
        *error = name + " takes a probability from 0 to 1, not \"" + value + "\"";
        return false;
      }
    } else if (name == "--seed") {
      if (!wholeNumber(value, n)) {
        *error = "--seed takes a whole number, not \"" + value + "\"";
        return false;
      }
      o.impairments.seed = n;
    } else if (name == "--baud") {
      if (!wholeNumber(value, n) || n > 10000000) {
        *error = "--baud takes a line rate in bit/s (0 for unpaced), not \"" + value + "\"";
        return false;
      }
      o.baud = static_cast<int>(n);
    }
    return true;
  };
  if (!readOptions(args, {"--no-stdin"},
                   {"--home", "--script", "--loss", "--corrupt", "--duplicate", "--seed", "--baud",
                    "--save-tables"},
                   take, error))
    return std::nullopt;
  return o;
}

StationsApp::StationsApp(StationsOptions options, std::ostream& out, std::ostream& err, Clock clock)
    : options_(std::move(options)),
      out_(out),
      err_(err),
      clock_(clock ? std::move(clock) : monotonicSeconds) {
  start_ = clock_();
  stdinOpen_ = options_.readStdin;
}

StationsApp::~StationsApp() {
  for (Line& line : lines_) {
    if (line.linked) {
      // Only our own link goes: someone may have put another one in its place.
      char target[512];
      ssize_t n = readlink(line.link.c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)) == line.target)
        unlink(line.link.c_str());
    }
    if (line.master >= 0) close(line.master);
  }
}

void StationsApp::print(const std::string& json) {
  out_ << json << '\n' << std::flush;
}

void StationsApp::error(const std::string& text) {
  err_ << "txfile-stations: " << text << '\n' << std::flush;
}

std::string StationsApp::saveTable(int handset, int code, std::span<const uint8_t> records) {
  if (options_.saveTables.empty()) return {};
  char number[16];
  std::snprintf(number, sizeof number, "%03d", handset);
  std::string dir = options_.saveTables + number + "/";
  std::string path = dir + std::to_string(code) + ".bin";
  for (const std::string& d : {options_.saveTables, dir}) {
    if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) {
      error("cannot create " + d + ": " + systemReason(errno) + "; the table is printed");
      return {};
    }
  }
  // Written whole: a reader never finds half a table, even while a handset receives the same
  // table again.
  const std::string_view bytes(reinterpret_cast<const char*>(records.data()), records.size());
  if (const int e = writeFileWhole(path, bytes, 0644, Sync::kNone); e != 0) {
    error("cannot write " + path + ": " + systemReason(e) + "; the table is printed");
    return {};
  }
  return path;
}

bool StationsApp::openPty(Line& line, std::string* why) {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
    *why = "cannot open a pseudo-terminal: " + systemReason(errno);
    if (m >= 0) close(m);
    return false;
  }
  const char* name = ptsname(m);
  // Raw from the start (set through the master), so nothing is echoed back before the
  // gateway configures the line itself.
  termios t{};
  if (name == nullptr || tcgetattr(m, &t) != 0) {
    *why = "cannot set up the pseudo-terminal: " + systemReason(errno);
    close(m);
    return false;
  }
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(m, TCSANOW, &t);
  line.master = m;
  line.pty = name;
  return true;
}

bool StationsApp::pointLink(Line& line, const std::string& target, std::string* why) {
  struct stat st {};
  if (lstat(line.link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    *why = line.link + " exists and is not a symbolic link; it is left alone";
    return false;
  }
  // Replaced in one step: whoever opens the name finds the old device or the new one.
  std::string temp = line.link + ".txfile-stations";
  unlink(temp.c_str());
  if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), line.link.c_str()) != 0) {
    *why = "cannot link " + line.link + " to " + target + ": " + systemReason(errno);
    unlink(temp.c_str());
    return false;
  }
  line.target = target;
  line.linked = true;
  return true;
}

bool StationsApp::openLine(const StationLine& s, Line& line) {
  line.link = options_.home + "TXT/COM" + std::to_string(s.port);
  std::string station =
      "station " + std::to_string(s.number) + " (line " + std::to_string(s.lineNumber) + "): ";
  struct stat st {};
  if (lstat(line.link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    error(station + line.link +
          " exists and is not a symbolic link; it is left alone and the station not simulated");
    return false;
  }
  std::string why;
  if (!openPty(line, &why) || !pointLink(line, line.pty, &why)) {
    error(station + why);
    return false;
  }
  return true;
}

void StationsApp::lineEvent(int i, const char* state, bool withPty) {
  JsonObject o;
  o.real("time", now() - readyAt_, 3)
      .text("event", "line")
      .num("station", sim_->station(i).number)
      .text("state", state);
  if (withPty) o.text("link", lines_[i].link).text("target", lines_[i].target);
  print(o.str());
}

void StationsApp::unplug(int i) {
  Line& line = lines_[i];
  std::string name = "unplug: station " + std::to_string(sim_->station(i).number);
  if (!line.plugged) return error(name + " is unplugged already");
  // The link first, as the device manager drops an adapter's name: a pty number freed
  // by the close below may be handed to someone else at once, and must not be found
  // under the station's name.
  std::string gone = "/dev/serial/by-id/txfile-stations-" + std::to_string(getpid()) + "-station-" +
                     std::to_string(sim_->station(i).number);
  std::string why;
  if (line.linked && !pointLink(line, gone, &why)) error(name + ": " + why);
  close(line.master);
  line.master = -1;
  line.plugged = false;
  line.open = false;
  dropInFlight(line);
  sim_->lineClosed(i);
  lineEvent(i, "unplugged", true);
}

void StationsApp::plug(int i) {
  Line& line = lines_[i];
  std::string name = "plug: station " + std::to_string(sim_->station(i).number);
  if (line.plugged) return error(name + " is plugged in already");
  std::string why;
  if (!openPty(line, &why)) return error(name + ": " + why);
  if (!pointLink(line, line.pty, &why)) {
    close(line.master);
    line.master = -1;
    return error(name + ": " + why);
  }
  line.plugged = true;
  line.open = true;
  line.full = false;
  lineEvent(i, "plugged", true);
}

bool StationsApp::loadScript() {
  if (options_.script.empty()) return true;
  std::string bytes;
  std::string why;
  if (!readWholeFile(options_.script, bytes, &why)) {
    error("cannot read the script " + options_.script + ": " + why);
    return false;
  }
  double at = 0;
  int number = 0;
  for (const std::string& text : byteLines(bytes)) {
    ++number;
    CommandLine parsed = parseCommandLine(text, true);
    if (parsed.blank) continue;
    if (!parsed.command) {
      error(options_.script + " line " + std::to_string(number) + ": " + parsed.error +
            "; skipped");
      continue;
    }
    if (parsed.at >= 0) at = parsed.at;
    std::string command = text;
    if (parsed.at >= 0) {
      size_t from = command.find_first_of(" \t", command.find('@'));
      command = command.substr(command.find_first_not_of(" \t", from));
    }
    script_.push_back({at, command});
  }
  std::stable_sort(script_.begin(), script_.end(),
                   [](const ScriptLine& a, const ScriptLine& b) { return a.at < b.at; });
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
  if (!handsets.readable)
    error("cannot read " + handsetPath + ": " + handsets.error + "; no handsets");
  for (const std::string& w : handsets.warnings) error(handsetPath + " " + w);
  if (!loadScript()) return false;

  std::vector<StationLine> usable;
  for (const StationLine& s : stations.stations) {
    Line line;
    bool ok = openLine(s, line);
    if (ok) {
      usable.push_back(s);
      lines_.push_back(std::move(line));
    } else if (line.master >= 0) {
      close(line.master);
    }
  }
  if (usable.empty()) {
    error("no base station to simulate in " + stationPath);
    return false;
  }
  sim_ = std::make_unique<StationsSim>(usable, handsets.handsets, options_.impairments,
                                       static_cast<StationsIo&>(*this), now());
  readyAt_ = now();

  std::string list = "[";
  for (size_t i = 0; i < usable.size(); ++i) {
    if (i) list += ',';
    list += JsonObject()
                .num("station", usable[i].number)
                .num("port", usable[i].port)
                .text("link", lines_[i].link)
                .text("pty", lines_[i].pty)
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

void StationsApp::putOnAir(Line& line, std::deque<AirByte>& air, std::span<const uint8_t> bytes,
                           double from, bool fromGateway) {
  const double byteTime = 10.0 / options_.baud;  // start bit, 8 data bits, stop bit
  const double start = std::max(line.airFree, from);
  for (size_t k = 0; k < bytes.size(); ++k) {
    AirByte b;
    b.byte = bytes[k];
    b.due = start + static_cast<double>(k + 1) * byteTime;
    if (!fromGateway) {
      b.frameEnd = k + 1 == bytes.size();  // the simulator hands over whole frames
    } else if (line.scanLeft > 0) {
      b.frameEnd = --line.scanLeft == 0;
    } else if (line.scanLength) {
      line.scanLength = false;
      line.scanLeft = b.byte;
      b.frameEnd = b.byte == 0;
    } else if (b.byte == kFrameStart) {
      line.scanLength = true;
    } else {
      b.frameEnd = true;  // outside any frame: the channel command, noise
    }
    air.push_back(b);
  }
  if (!bytes.empty()) line.airFree = air.back().due;
}

bool StationsApp::sendToGateway(int i, std::span<const uint8_t> bytes) {
  Line& line = lines_[i];
  if (!line.plugged || !line.open) return false;
  if (line.outbox.size() + line.toGateway.size() + bytes.size() > kMaxOutbox) {
    if (!line.full) error("nobody reads " + line.link + "; what its station sends is dropped");
    line.full = true;
    return false;
  }
  line.full = false;
  if (options_.baud > 0) {
    putOnAir(line, line.toGateway, bytes, eventTime_, false);
    release(i);
  } else {
    line.outbox.insert(line.outbox.end(), bytes.begin(), bytes.end());
    flush(i);
  }
  return true;
}

void StationsApp::release(int i) {
  Line& line = lines_[i];
  double t = now();
  while (!line.toGateway.empty() && line.toGateway.front().due <= t) {
    line.outbox.push_back(line.toGateway.front().byte);
    line.toGateway.pop_front();
  }
  flush(i);
}

void StationsApp::flush(int i) {
  Line& line = lines_[i];
  while (!line.outbox.empty() && line.open) {
    ssize_t n = write(line.master, line.outbox.data(), line.outbox.size());
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      closeLine(i);
      return;
    }
    line.outbox.erase(line.outbox.begin(), line.outbox.begin() + n);
  }
}

void StationsApp::dropInFlight(Line& line) {
  line.outbox.clear();
  line.toGateway.clear();
  line.toStation.clear();
  line.scanLeft = 0;
  line.scanLength = false;
}

void StationsApp::closeLine(int i) {
  Line& line = lines_[i];
  line.recheckAt = now() + kRecheckSeconds;
  if (!line.open) return;
  line.open = false;
  dropInFlight(line);
  sim_->lineClosed(i);
  lineEvent(i, "closed", false);
}

void StationsApp::readLine(int i) {
  uint8_t buf[4096];
  for (;;) {
    ssize_t n = read(lines_[i].master, buf, sizeof buf);
    if (n > 0) {
      std::span<const uint8_t> bytes(buf, static_cast<size_t>(n));
      if (options_.baud > 0) {
        putOnAir(lines_[i], lines_[i].toStation, bytes, now(), true);
      } else {
        eventTime_ = now();
        sim_->receive(i, bytes, eventTime_);
      }
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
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

// Called only when poll() found input waiting, so the read does not block; standard input
// stays as it is, since it may be shared with the shell that started us.
void StationsApp::readStdin() {
  char buf[4096];
  ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    stdinOpen_ = false;  // end of input: keep simulating, stop reading
    if (!stdinBuffer_.empty()) command(stdinBuffer_);
    stdinBuffer_.clear();
    return;
  }
  stdinBuffer_.append(buf, static_cast<size_t>(n));
  size_t end;
  while ((end = stdinBuffer_.find('\n')) != std::string::npos && !finished_) {
    std::string text = stdinBuffer_.substr(0, end);
    stdinBuffer_.erase(0, end + 1);
    command(text);
  }
  if (stdinBuffer_.size() > 65536) {
    error("an input line longer than 64 KiB; dropped");
    stdinBuffer_.clear();
  }
}

void StationsApp::runDue(double until) {
  while (!finished_) {
    enum { kNothing, kHeard, kScript, kTimer } what = kNothing;
    double at = kNever;
    int line = -1;
    for (size_t i = 0; i < lines_.size(); ++i) {
      const std::deque<AirByte>& air = lines_[i].toStation;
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
        const uint8_t byte = lines_[line].toStation.front().byte;
        lines_[line].toStation.pop_front();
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
  if (scriptNext_ < script_.size()) wake = std::min(wake, readyAt_ + script_[scriptNext_].at);
  for (const Line& line : lines_) {
    if (!line.plugged) continue;
    if (!line.open && !line.polled) wake = std::min(wake, line.recheckAt);
    wake = std::min({wake, wakePoint(line.toGateway), wakePoint(line.toStation)});
  }
  return wake;
}

double StationsApp::wakePoint(const std::deque<AirByte>& air) {
  if (air.empty()) return kNever;
  const double slice = air.front().due + kPaceSliceSeconds;
  for (const AirByte& b : air) {
    if (b.due > slice) return slice;
    if (b.frameEnd) return b.due;
  }
  return air.back().due;
}

bool StationsApp::step(int maxWaitMs) {
  if (finished_) return false;
  std::vector<pollfd> fds;
  std::vector<int> lineOf;
  double t = now();
  for (size_t i = 0; i < lines_.size(); ++i) {
    Line& line = lines_[i];
    line.polled = line.plugged && (line.open || t >= line.recheckAt);
    if (!line.polled) continue;
    short events = POLLIN;
    if (line.open && !line.outbox.empty()) events |= POLLOUT;
    fds.push_back({line.master, events, 0});
    lineOf.push_back(static_cast<int>(i));
  }
  size_t fixed = fds.size();
  if (stdinOpen_) fds.push_back({STDIN_FILENO, POLLIN, 0});
  if (signalFd_ >= 0) fds.push_back({signalFd_, POLLIN, 0});
  double wait = std::max(0.0, maxWaitMs / 1000.0);
  if (double wake = nextEvent(); wake < kNever) wait = std::clamp(wake - t, 0.0, wait);
  // Nanoseconds, not poll()'s rounded-up milliseconds: due times are kept to the byte.
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(wait);
  timeout.tv_nsec = static_cast<long>((wait - static_cast<double>(timeout.tv_sec)) * 1e9);
  int ready = ppoll(fds.data(), fds.size(), &timeout, nullptr);
  if (ready < 0 && errno != EINTR) {
    error("poll: " + systemReason(errno));
    return false;
  }
  // A closed line polled without a hang-up has been opened again, even with nothing to read.
  for (size_t k = 0; k < fixed && ready >= 0; ++k) {
    int i = lineOf[k];
    Line& line = lines_[i];
    short ev = fds[k].revents;
    if (!line.open) {
      if (ev & (POLLHUP | POLLERR)) {
        line.recheckAt = now() + kRecheckSeconds;
        continue;
      }
      line.open = true;
      lineEvent(i, "open", false);
    }
    if (ev & POLLIN) readLine(i);
    if (line.open && (ev & (POLLHUP | POLLERR))) closeLine(i);
  }
  for (size_t k = fixed; k < fds.size() && ready > 0; ++k) {
    if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    if (fds[k].fd == signalFd_) {
      char drained[64];
      if (read(signalFd_, drained, sizeof drained) > 0) finished_ = true;
    } else {
      readStdin();
    }
  }
  runDue(now());
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].plugged) release(static_cast<int>(i));
  if (sim_->quitRequested()) finished_ = true;
  return !finished_;
}

int StationsApp::run() {
  while (step(1000)) {
  }
  return 0;
}

int stationsMain(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string why;
  auto options = parseStationsOptions(args, &why);
  if (!options) return refusedCommandLine("txfile-stations", why, kStationsUsage);
  signal(SIGPIPE, SIG_IGN);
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
  int code = 1;
  {
    StationsApp app(*options, std::cout, std::cerr);
    app.setSignalFd(terminationPipe[0]);
    if (app.setUp()) code = app.run();
  }
  return code;
}

}  // namespace txfile::sim
