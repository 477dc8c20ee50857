/*
 * Runs a simulated host ordering program beside a gateway it spawns. run binds a window socket
 * named by this process id and starts the gateway with that handle and TXFILE_HOME. It then waits
 * in poll on the socket, a signalfd and, with --commands, standard input. onMessage sends each
 * posted lParam to a request, an operator login, a table refresh or the gateway's own handle. Each
 * answer comes from HostBrain or, with --replay, from HostReplay; it is held as a Pending and
 * delivered by writing its files and posting the same lParam back. The process exits with the
 * gateway's status once it is reaped.
 */
#include "sim/host_app.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "common/file_report.h"
#include "common/json_line.h"
#include "common/text_lines.h"
#include "common/whole_file.h"
#include "host/window_socket.h"
#include "sim/app_support.h"
#include "sim/device_files.h"
#include "sim/host_brain.h"
#include "sim/host_messages.h"
#include "sim/replay_home.h"
#include "sim/replay_host.h"
#include "sim/replay_report.h"
#include "watch/capture_reader.h"

extern char** environ;

namespace txfile::sim {
namespace {

// The message number used in both directions; received messages with any other number are dropped.
constexpr uint32_t kHostMessage = 0x500;

// Resolves a program in this executable's own directory; if /proc/self/exe cannot be read, the
// bare name is returned for posix_spawnp to look up in PATH.
std::string besideMe(const std::string& name) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return name;
  std::string self(buf, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + name;
}

// A delay: up to seven decimal digits.
std::optional<int> milliseconds(const std::string& text) {
  // At most seven digits, so the largest value, 9999999, fits an int and stoi cannot throw; signs,
  // blanks and empty text are refused.
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(text);
}

class HostApp {
 public:
  explicit HostApp(HostOptions options)
      : options_(std::move(options)), brain_(options_.refuseOrders) {}
  int run();

 private:
  // An answer waiting for its time: due is on the now() clock, lParam is posted back once path and
  // tables are written, and an empty path means there is no reply file.
  struct Pending {
    double due = 0;
    int64_t lParam = 0;
    std::string path;
    std::string bytes;
    mode_t mode = 0644;
    JsonObject report;
    std::vector<std::pair<std::string, std::string>> tables;  // written before the post
  };

  // Seconds since the object was made, on a monotonic clock, so event times never go back.
  double now() const { return monotonicSeconds() - start_; }
  JsonObject event(std::string_view name) const {
    JsonObject o;
    o.real("time", now(), 3).text("event", name);
    return o;
  }
  void print(const JsonObject& o) {
    std::cout << withLocalTime(o.str(), origin_) << '\n' << std::flush;
  }
  void error(const std::string& text) {
    std::cerr << "txfile-host: " << text << '\n' << std::flush;
  }
  bool spawnGateway();
  void onMessage(int64_t lParam);
  void onRequest(int64_t n);
  void onOperatorLogin();
  void onTableRefresh();
  void answer(Pending p, double delay);
  void readCommands();
  void command(const std::string& line);
  void deliver(Pending& p);
  // --replay: the capture is read before the gateway starts; false (said) when it cannot be.
  bool loadReplay();
  void replayRequest(int64_t n, const std::string& name, const std::string& bytes);
  void replayOperatorLogin();
  void replayTableRefresh();
  void replayDifference(const std::string& what, const HostReplayAnswer& a);
  std::string txt(const std::string& name) const { return options_.home + "TXT/" + name; }

  HostOptions options_;
  HostBrain brain_;
  double start_ = monotonicSeconds();
  // The wall-clock moment of the events' time 0.
  std::chrono::system_clock::time_point origin_ = std::chrono::system_clock::now();
  WindowSocket socket_;
  pid_t gateway_ = -1;
  // 0 until the gateway posts its own window handle; deliver posts nothing while it stays 0.
  int64_t gatewayHandle_ = 0;
  std::vector<Pending> pending_;
  InputLines input_;
  std::unique_ptr<HostReplay> replay_;
};

// Each failed check prints its own reason; run then exits with status 2 before any gateway is
// started.
bool HostApp::loadReplay() {
  std::string why;
  const auto capture = watch::readCaptureFiles(options_.replayFiles, &why);
  if (!capture) {
    error(why);
    return false;
  }
  if (!capture->hostLink) {
    error("the capture holds no host link to play");
    return false;
  }
  if (!isReplayHome(options_.home)) {
    error(options_.home +
          " was not laid out by txfile-stations --replay; start that first with "
          "the same --home");
    return false;
  }
  replay_ = std::make_unique<HostReplay>(*capture);
  return true;
}

void HostApp::replayDifference(const std::string& what, const HostReplayAnswer& a) {
  JsonObject o = event("difference");
  o.text("what", what).text("capture_time", captureTimeText(a.where.timeNs));
  // File and packet are named only when the answer came from a packet of the capture.
  if (a.inCapture)
    o.text("file", replay_->files().at(a.where.file))
        .num("packet", static_cast<int64_t>(a.where.number));
  print(o);
}

void HostApp::replayRequest(int64_t n, const std::string& name, const std::string& bytes) {
  // A mismatch between the gateway's request and the capture is reported before the request event
  // itself.
  HostReplayAnswer a = replay_->request(static_cast<int>(n), bytes);
  if (!a.difference.empty()) replayDifference(a.difference, a);
  JsonObject o = event("request");
  o.num("n", n)
      .text("file", name)
      .num("bytes", static_cast<int64_t>(bytes.size()))
      .flag("answered", a.answer);
  if (a.inCapture) o.num("packet", static_cast<int64_t>(a.where.number));
  print(o);
  // A request the capture leaves unanswered is logged but gets no reply file and no post.
  if (!a.answer) return;
  Pending p;
  p.lParam = n;
  p.path = txt(a.file);
  p.bytes = a.bytes;
  p.report = event("reply");
  p.report.num("n", n).text("file", "TXT/" + a.file);
  answer(std::move(p), a.delay);
}

void HostApp::replayOperatorLogin() {
  // The login is always answered, with the capture's file bytes and delay.
  HostReplayAnswer a = replay_->operatorLogin();
  print(event("operator_login").flag("in_capture", a.inCapture));
  Pending p;
  p.lParam = kOperatorLogin;
  p.path = txt(a.file);
  p.bytes = a.bytes;
  p.mode = 0600;  // the login file holds a password
  p.report = event("operator_answer");
  answer(std::move(p), a.delay);
}

void HostApp::replayTableRefresh() {
  HostReplayAnswer a = replay_->tableRefresh();
  print(event("tables")
            .flag("answered", a.answer)
            .num("files", static_cast<int64_t>(a.tables.size())));
  // Without an answer in the capture no tables are written and nothing is posted.
  if (!a.answer) return;
  Pending p;
  p.lParam = kTableRefresh;
  p.report = event("tables_answer");
  p.tables = std::move(a.tables);
  answer(std::move(p), a.delay);
}

bool HostApp::spawnGateway() {
  std::vector<std::string> env;
  // A replay plays the operator through the script its stations wrote the FIFO for, unless
  // the caller names another script.
  const std::string script = replayOperatorPath(options_.home);
  // The operator script is passed only in replay, when the caller has not set TXFILE_OPERATOR and
  // the script file exists.
  const bool playOperator =
      replay_ && !std::getenv("TXFILE_OPERATOR") && access(script.c_str(), F_OK) == 0;
  // Every inherited TXFILE_HOME is dropped, so the child sees exactly one, pointing at --home.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TXFILE_HOME=", 12) != 0) env.emplace_back(*e);
  env.push_back("TXFILE_HOME=" + options_.home);
  if (playOperator) env.push_back("TXFILE_OPERATOR=" + script);
  std::vector<char*> envp;
  // envp points into env's strings, which must stay alive until the spawn returns.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string handle = std::to_string(socket_.handle());
  std::string path = options_.gateway;
  // The gateway's only argument is this process's window handle in decimal.
  char* argv[] = {path.data(), handle.data(), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // run has blocked SIGCHLD, SIGINT, SIGTERM and SIGHUP and ignored SIGPIPE before this spawn; the
  // child is given an empty mask and default actions for all signals instead of inheriting them.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // A name without a slash is looked up in PATH, as a shell would: --gateway txfile-host-check.
  int rc = posix_spawnp(&gateway_, path.c_str(), nullptr, &attr, argv, envp.data());
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number itself rather than setting errno.
  if (rc != 0) {
    error("cannot start the gateway " + path + ": " + systemReason(rc));
    return false;
  }
  print(event("gateway_started")
            .num("pid", gateway_)
            .text("path", path)
            .num("host_handle", static_cast<int64_t>(socket_.handle()))
            .text("home", options_.home));
  return true;
}

void HostApp::onMessage(int64_t lParam) {
  // Order matters: exchange numbers and the two fixed codes are tested first, so only another
  // positive value, the first one seen, becomes the gateway's handle; later unknown values are
  // logged as ignored.
  if (isExchangeNumber(lParam)) return onRequest(lParam);
  if (lParam == kOperatorLogin) return onOperatorLogin();
  if (lParam == kTableRefresh) return onTableRefresh();
  if (gatewayHandle_ == 0 && lParam > 0) {
    gatewayHandle_ = lParam;
    print(event("gateway_handle").num("handle", lParam));
    return;
  }
  print(event("ignored").num("lParam", lParam));
}

void HostApp::onRequest(int64_t n) {
  std::string name = "TXT/" + requestFileName(n);
  std::string bytes;
  // An unreadable request file is reported but never answered, so the gateway gets no post for it.
  if (int e = 0; !readWholeFile(options_.home + name, bytes, &e)) {
    const std::string why = systemReason(e);
    error("cannot read " + options_.home + name + ": " + why + "; not answered");
    print(event("request").num("n", n).text("file", name).text("error", why));
    return;
  }
  if (replay_) return replayRequest(n, name, bytes);
  HostOutcome out = brain_.handleRequest(bytes);
  if (!out.error.empty()) error(name + ": " + out.error);
  JsonObject o = event("request");
  o.num("n", n)
      .text("file", name)
      .text("kind", out.kind)
      .num("bytes", static_cast<int64_t>(bytes.size()));
  if (out.handset >= 0)
    o.num("handset", out.handset);
  else
    o.null("handset");
  o.raw("details", out.details.str());
  print(o);
  // Each order is appended as one JSON line to orders.jsonl in the home, with the event time and
  // request number added.
  if (out.isOrder) {
    std::ofstream orders(options_.home + "orders.jsonl", std::ios::app);
    orders << out.orderRecord.real("time", now(), 3).num("n", n).str() << '\n';
    if (!orders) error("cannot append to " + options_.home + "orders.jsonl");
  }
  // Requests for which the brain builds no reply get no file and no post.
  if (!out.reply) return;
  std::string replyName = "TXT/" + replyFileName(n);
  Pending p;
  p.lParam = n;
  p.path = options_.home + replyName;
  p.bytes = replyFileBytes(out.replyLines);
  p.report = event("reply");
  p.report.num("n", n).text("file", replyName).texts("lines", out.replyLines);
  // The reply waits --delay milliseconds; 1500 gives 1.5 seconds.
  answer(std::move(p), options_.delayMs / 1000.0);
}

void HostApp::onOperatorLogin() {
  if (replay_) return replayOperatorLogin();
  std::string bytes;
  if (int e = 0; !readWholeFile(txt("DL.txt"), bytes, &e)) {
    const std::string why = systemReason(e);
    error("cannot read " + txt("DL.txt") + ": " + why + "; not answered");
    print(event("operator_login").text("error", why));
    return;
  }
  OperatorOutcome out = brain_.handleOperatorLogin(bytes);
  if (!out.error.empty()) error("TXT/DL.txt: " + out.error);
  print(event("operator_login").text("user", out.user).flag("accepted", out.accepted));
  Pending p;
  p.lParam = kOperatorLogin;
  p.path = txt("DL.txt");
  // The answer is written back into DL.txt itself: "1" for accepted, "0" for refused, each ended
  // by CRLF.
  p.bytes = out.accepted ? "1\r\n" : "0\r\n";
  p.mode = 0600;  // the login file holds a password
  p.report = event("operator_answer");
  p.report.flag("accepted", out.accepted);
  answer(std::move(p), options_.delayMs / 1000.0);
}

void HostApp::onTableRefresh() {
  if (replay_) return replayTableRefresh();
  std::vector<std::string> names;
  for (const auto& [name, bytes] : brain_.tableFiles()) {
    names.push_back("TXT/" + name + ".txt");
    // Silent mode lists the tables without rewriting them; answer() then drops the post as well.
    if (options_.silent) continue;
    // Whole files only: the gateway may read a table while we answer another request.
    const std::string path = txt(name + ".txt");
    if (const int e = writeFileWhole(path, bytes, 0666, Sync::kNone); e != 0)
      error("cannot write " + path + ": " + systemReason(e));
  }
  print(event("tables").texts("files", names).flag("rewritten", !options_.silent));
  // The tables are already on disk, so this Pending carries no path and its delivery only posts.
  Pending p;
  p.lParam = kTableRefresh;
  p.report = event("tables_answer");
  answer(std::move(p), options_.delayMs / 1000.0);
}

void HostApp::answer(Pending p, double delay) {
  // Silent drops every answer, files and post alike; a delay of 0 or less delivers at once, inside
  // the message handler, without queuing.
  if (options_.silent) return;
  p.due = now() + delay;
  if (delay <= 0) return deliver(p);
  pending_.push_back(std::move(p));
}

void HostApp::readCommands() {
  const auto read = input_.readWaiting(
      STDIN_FILENO,
      [this](const std::string& line) {
        command(line);
        return true;
      },
      [this](const std::string& why) { error(why); });
  // At end of input, run stops polling standard input, but answering goes on.
  if (read == InputLines::Read::kEnded) options_.commands = false;  // answer on, stop reading
}

// "silent on|off" and "delay MS", as the options --silent and --delay, from now on: answers
// already held back go out when they are due.
void HostApp::command(const std::string& line) {
  std::vector<std::string> words;
  // Splits at blanks, tabs and CRs, so a line ending in CRLF parses like one ending in LF.
  for (size_t at = 0; (at = line.find_first_not_of(" \t\r", at)) != std::string::npos;) {
    const size_t end = line.find_first_of(" \t\r", at);
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  // A first word starting with '#' makes the whole line a comment.
  if (words.empty() || words[0][0] == '#') return;
  const std::optional<int> delay =
      words.size() == 2 && words[0] == "delay" ? milliseconds(words[1]) : std::nullopt;
  if (words.size() == 2 && words[0] == "silent" && (words[1] == "on" || words[1] == "off")) {
    options_.silent = words[1] == "on";
  } else if (delay) {
    // For example, "delay 250" makes later answers wait 0.25 seconds.
    options_.delayMs = *delay;
  } else {
    error("not a command: \"" + line + "\" (silent on|off, delay MS)");
    return;
  }
  // Only accepted commands are echoed as events; refused ones go to standard error alone.
  print(event("command").text("line", line));
}

void HostApp::deliver(Pending& p) {
  // Tables and the reply file are written before the post, so the gateway finds them complete when
  // it is told.
  for (const auto& [name, bytes] : p.tables) {
    if (const int e = writeFileWhole(txt(name), bytes, 0666, Sync::kNone); e != 0)
      error("cannot write " + txt(name) + ": " + systemReason(e));
  }
  if (!p.path.empty()) {
    // Whole, as the gateway reads it the moment it is told.
    if (const int e = writeFileWhole(p.path, p.bytes, p.mode, Sync::kNone); e != 0)
      error("cannot write " + p.path + ": " + systemReason(e));
  }
  bool posted = false;
  // Without a known handle the files are still written but no post is made, and the report shows
  // posted as false.
  if (gatewayHandle_ == 0) {
    error("the gateway has not announced its window yet; answer " + std::to_string(p.lParam) +
          " not posted");
  } else {
    posted = postWindowMessage(static_cast<uint64_t>(gatewayHandle_), {kHostMessage, 0, p.lParam});
  }
  p.report.flag("posted", posted);
  JsonObject o = p.report;
  o.real("sent", now(), 3);
  print(o);
}

int HostApp::run() {
  // Writing to a closed pipe must not end the host.
  signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  // Blocked so these signals arrive only through the signalfd read in the loop; this happens
  // before spawnGateway, which resets them for the child.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int sfd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (sfd < 0) {
    error("signalfd: " + systemReason(errno));
    return 1;
  }
  // The window is named by this process id, the same handle that is passed to the gateway.
  if (!socket_.bind(static_cast<uint64_t>(getpid()))) {
    error("cannot bind the window " + windowSocketName(static_cast<uint64_t>(getpid())) + ": " +
          systemReason(errno));
    return 1;
  }
  // A replay that cannot load exits with 2, before the gateway is started.
  if (!options_.replayFiles.empty() && !loadReplay()) return 2;
  if (!spawnGateway()) return 1;
  for (;;) {
    double wake = 1e300;
    for (const Pending& p : pending_) wake = std::min(wake, p.due);
    // Sleeps until the earliest due answer, rounded up to whole milliseconds so the wake is never
    // early: due 1.2344 with now 1.2 gives 35 ms; -1 waits without limit when nothing is queued.
    int timeout =
        wake < 1e300 ? static_cast<int>(std::max(0.0, std::ceil((wake - now()) * 1000.0))) : -1;
    pollfd fds[3] = {{socket_.fd(), POLLIN, 0}, {sfd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // Standard input, the last of the three descriptors, is polled only while commands are read;
    // EINTR just restarts the loop.
    if (poll(fds, options_.commands ? 3 : 2, timeout) < 0 && errno != EINTR) {
      error("poll: " + systemReason(errno));
      return 1;
    }
    if (options_.commands && fds[2].revents != 0) readCommands();
    if (fds[0].revents & POLLIN) {
      // All waiting messages are drained, since several can arrive between two polls.
      while (auto m = socket_.receive()) {
        if (m->message == kHostMessage) onMessage(m->lParam);
      }
    }
    // A stable sort keeps answers with equal due times in the order they were made.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending& a, const Pending& b) { return a.due < b.due; });
    // Each due answer is delivered and then removed; later ones set the next timeout.
    while (!pending_.empty() && pending_.front().due <= now()) {
      deliver(pending_.front());
      pending_.erase(pending_.begin());
    }
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info{};
      while (read(sfd, &info, sizeof info) == sizeof info) {
        // Every signal except SIGCHLD is passed on to the gateway; the host keeps running until
        // the gateway exits.
        if (info.ssi_signo != SIGCHLD) {
          kill(gateway_, static_cast<int>(info.ssi_signo));
          print(event("signal").num("signal", info.ssi_signo).text("forwarded_to", "gateway"));
        }
      }
      int status = 0;
      // WNOHANG returns at once while the gateway is still running, for example after a forwarded
      // signal that it handles.
      if (waitpid(gateway_, &status, WNOHANG) == gateway_) {
        // A normal exit gives its own code; death by a signal gives 128 plus the signal, such as
        // 143 for SIGTERM.
        int code = WIFEXITED(status) ? WEXITSTATUS(status)
                                     : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (replay_)
          for (const CaptureRef& where : replay_->notPosted()) {
            HostReplayAnswer a;
            a.inCapture = true;
            a.where = where;
            replayDifference("the capture's exchange was not posted by the gateway", a);
          }
        print(event("gateway_exit").num("status", code));
        close(sfd);
        return code;
      }
    }
  }
}

}  // namespace

const char kHostUsage[] =
    "usage: txfile-host [--home DIR] [--gateway PATH] [--silent] [--delay MS] [--refuse-orders]\n"
    "                   [--commands]\n"
    "       txfile-host --replay FILE... [--home DIR] [--gateway PATH]\n"
    "       txfile-host --init-home DIR\n"
    "A simulated host ordering program: starts the gateway (PATH <handle>, TXFILE_HOME=DIR) and\n"
    "answers its requests, logins and table refreshes. --init-home lays out a demo directory.\n"
    "A PATH without a slash is looked up in $PATH, as a shell does. --commands reads\n"
    "'silent on|off' and 'delay MS' from standard input, to change --silent and --delay.\n"
    "--replay answers as the host in a capture of the gateway did, in a DIR that\n"
    "txfile-stations --replay laid out from it.\n";

std::optional<HostOptions> parseHostOptions(const std::vector<std::string>& args,
                                            std::string* error) {
  HostOptions o;
  // Defaults: the home from the environment and a program named txfile beside this one.
  o.home = homeFromEnvironment();
  o.gateway = besideMe("txfile");
  std::vector<std::string> answering;  // options that do not go with --replay
  auto take = [&](const std::string& name, const std::string& value) {
    // Every option except --home, --gateway and --replay is noted, including --delay and
    // --init-home, so any of them alongside --replay is refused.
    if (name != "--home" && name != "--gateway" && name != "--replay") answering.push_back(name);
    if (name == "--replay") {
      if (value.empty()) {
        *error = "--replay needs a capture file";
        return false;
      }
      o.replayFiles.push_back(value);
    } else if (name == "--silent") {
      o.silent = true;
    } else if (name == "--refuse-orders") {
      o.refuseOrders = true;
    } else if (name == "--commands") {
      o.commands = true;
    } else if (name == "--home") {
      o.home = withSlash(value);
    } else if (name == "--gateway") {
      o.gateway = value;
    } else if (name == "--init-home") {
      o.initHome = value;
    } else {
      // The only value option left here is --delay, checked as at most seven digits.
      const std::optional<int> delay = milliseconds(value);
      if (!delay) {
        *error = "--delay takes milliseconds, not \"" + value + "\"";
        return false;
      }
      o.delayMs = *delay;
    }
    return true;
  };
  if (!readOptions(optionPerFile(args, "--replay"), {"--silent", "--refuse-orders", "--commands"},
                   {"--home", "--gateway", "--delay", "--init-home", "--replay"}, take, error))
    return std::nullopt;
  if (!o.replayFiles.empty() && !answering.empty()) {
    *error = answering.front() + " does not go with --replay";
    return std::nullopt;
  }
  return o;
}

int hostMain(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string why;
  auto options = parseHostOptions(args, &why);
  if (!options) return refusedCommandLine("txfile-host", why, kHostUsage);
  // --init-home only lays out the directory and exits 0, starting no gateway.
  if (!options->initHome.empty()) {
    if (!layOutHome(options->initHome, &why)) {
      std::cerr << "txfile-host: " << why << '\n';
      return 1;
    }
    std::cout << JsonObject()
                     .text("event", "home_laid_out")
                     .text("home", withSlash(options->initHome))
                     .str()
              << '\n';
    return 0;
  }
  return HostApp(*options).run();
}

}  // namespace txfile::sim
