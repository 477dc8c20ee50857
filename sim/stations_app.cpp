#include "sim/stations_app.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "common/hex_text.h"
#include "sim/app_support.h"
#include "sim/json_line.h"

namespace txfile::sim {
namespace {

constexpr double kRecheckSeconds = 0.2;
constexpr size_t kMaxOutbox = 64 * 1024;
constexpr double kPaceSliceSeconds = 0.01;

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

}  // namespace

const char kStationsUsage[] =
    "usage: txfile-stations [--home DIR] [--script FILE] [--loss P] [--corrupt P] [--duplicate P]\n"
    "                       [--seed N] [--baud 9600] [--no-stdin]\n"
    "Simulated base stations and handsets on pseudo-terminals linked as DIR/TXT/COM<port>.\n"
    "Commands on standard input or in the script (script lines may start with @SECONDS):\n"
    "  poweron H | login H USER PASSWORD | order H ORDERID DISH:COUNT... |\n"
    "  request H APPID PAGEID [HEX] | page H APPID PAGE | testreq H LENGTH BYTE |\n"
    "  linktest S | move H S | switch S on|off | silent H on|off | refuse H on|off | quit\n";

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
                   {"--home", "--script", "--loss", "--corrupt", "--duplicate", "--seed", "--baud"},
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
      if (n > 0 && std::string(target, static_cast<size_t>(n)) == line.pty)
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
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
    error(station + "cannot open a pseudo-terminal: " + std::strerror(errno));
    if (m >= 0) close(m);
    return false;
  }
  const char* name = ptsname(m);
  // Raw from the start (set through the master), so nothing is echoed back before the
  // gateway configures the line itself.
  termios t{};
  if (name == nullptr || tcgetattr(m, &t) != 0) {
    error(station + "cannot set up the pseudo-terminal: " + std::strerror(errno));
    close(m);
    return false;
  }
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(m, TCSANOW, &t);
  line.master = m;
  line.pty = name;
  unlink(line.link.c_str());
  if (symlink(line.pty.c_str(), line.link.c_str()) != 0) {
    error(station + "cannot link " + line.link + ": " + std::strerror(errno));
    return false;
  }
  line.linked = true;
  return true;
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

bool StationsApp::sendToGateway(int i, std::span<const uint8_t> bytes) {
  Line& line = lines_[i];
  if (!line.open) return false;
  if (line.outbox.size() + bytes.size() > kMaxOutbox) {
    if (!line.full) error("nobody reads " + line.link + "; what its station sends is dropped");
    line.full = true;
    return false;
  }
  line.full = false;
  line.outbox.insert(line.outbox.end(), bytes.begin(), bytes.end());
  flush(i);
  return true;
}

void StationsApp::flush(int i) {
  Line& line = lines_[i];
  while (!line.outbox.empty() && line.open) {
    size_t chunk = line.outbox.size();
    double t = now();
    if (options_.baud > 0) {
      if (t < line.freeAt) return;
      double rate = options_.baud / 10.0;  // bytes per second: start, 8 data bits, stop
      chunk = std::min(chunk, static_cast<size_t>(std::max(1.0, rate * kPaceSliceSeconds)));
      line.freeAt = std::max(line.freeAt, t) + static_cast<double>(chunk) / rate;
    }
    ssize_t n = write(line.master, line.outbox.data(), chunk);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      closeLine(i);
      return;
    }
    line.outbox.erase(line.outbox.begin(), line.outbox.begin() + n);
  }
}

void StationsApp::closeLine(int i) {
  Line& line = lines_[i];
  line.recheckAt = now() + kRecheckSeconds;
  if (!line.open) return;
  line.open = false;
  line.outbox.clear();
  sim_->lineClosed(i);
  print(JsonObject()
            .real("time", now() - readyAt_, 3)
            .text("event", "line")
            .num("station", sim_->station(i).number)
            .text("state", "closed")
            .str());
}

void StationsApp::readLine(int i) {
  uint8_t buf[4096];
  for (;;) {
    ssize_t n = read(lines_[i].master, buf, sizeof buf);
    if (n > 0) {
      sim_->receive(i, std::span<const uint8_t>(buf, static_cast<size_t>(n)), now());
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    closeLine(i);  // EIO: nobody holds the slave any more
    return;
  }
}

void StationsApp::command(std::string_view text) {
  CommandLine parsed = parseCommandLine(text, false);
  if (parsed.blank) return;
  if (!parsed.command) {
    error(parsed.error + "; skipped");
    return;
  }
  print(JsonObject()
            .real("time", now() - readyAt_, 3)
            .text("event", "command")
            .text("text", text)
            .str());
  sim_->execute(*parsed.command, now());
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

bool StationsApp::step(int maxWaitMs) {
  if (finished_) return false;
  std::vector<pollfd> fds;
  std::vector<int> lineOf;
  double t = now();
  double wake = sim_->nextWake();
  if (scriptNext_ < script_.size()) wake = std::min(wake, readyAt_ + script_[scriptNext_].at);
  for (size_t i = 0; i < lines_.size(); ++i) {
    Line& line = lines_[i];
    line.polled = line.open || t >= line.recheckAt;
    if (!line.open && !line.polled) wake = std::min(wake, line.recheckAt);
    if (line.open && !line.outbox.empty() && options_.baud > 0) wake = std::min(wake, line.freeAt);
    if (!line.polled) continue;
    short events = POLLIN;
    if (line.open && !line.outbox.empty() && options_.baud == 0) events |= POLLOUT;
    fds.push_back({line.master, events, 0});
    lineOf.push_back(static_cast<int>(i));
  }
  size_t fixed = fds.size();
  if (stdinOpen_) fds.push_back({STDIN_FILENO, POLLIN, 0});
  if (signalFd_ >= 0) fds.push_back({signalFd_, POLLIN, 0});
  int timeout = maxWaitMs;
  if (wake < 1e300)
    timeout = std::min<double>(timeout, std::max(0.0, std::ceil((wake - t) * 1000.0)));
  int ready = poll(fds.data(), fds.size(), timeout);
  if (ready < 0 && errno != EINTR) {
    error(std::string("poll: ") + std::strerror(errno));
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
      print(JsonObject()
                .real("time", now() - readyAt_, 3)
                .text("event", "line")
                .num("station", sim_->station(i).number)
                .text("state", "open")
                .str());
    }
    if (ev & POLLIN) readLine(i);
    if (line.open && (ev & (POLLHUP | POLLERR))) closeLine(i);
    if (line.open && (ev & POLLOUT)) flush(i);
  }
  for (size_t k = fixed; k < fds.size() && ready > 0; ++k) {
    if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    if (fds[k].fd == signalFd_) {
      signalfd_siginfo info{};
      if (read(signalFd_, &info, sizeof info) > 0) finished_ = true;
    } else {
      readStdin();
    }
  }
  t = now();
  while (!finished_ && scriptNext_ < script_.size() && t >= readyAt_ + script_[scriptNext_].at)
    command(script_[scriptNext_++].text);
  sim_->tick(now());
  for (size_t i = 0; i < lines_.size(); ++i) flush(static_cast<int>(i));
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
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int sfd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  int code = 1;
  {
    StationsApp app(*options, std::cout, std::cerr);
    app.setSignalFd(sfd);
    if (app.setUp()) code = app.run();
  }
  if (sfd >= 0) close(sfd);
  return code;
}

}  // namespace txfile::sim
