/*
 * Runs the checker as a program. Words from TXFILE_HOST_CHECK_OPTIONS, then argv, become a
 * HostCheckSetup; the program binds its window socket, drives HostCheck through runCheck's poll
 * loop, and writes the report to standard output or a file. Each turn of the loop waits for the
 * socket, an ending signal or the next timer deadline, hands over arrived datagrams, then fires
 * due timers one at a time. Exit status is 0 for help, version or a run without a FAIL, 1 when a
 * check failed, and 2 when options, set-up or writing the report stop it.
 */
#include "hostcheck/check_runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/file_report.h"
#include "common/program_directory.h"
#include "common/text_lines.h"
#include "common/wall_clock.h"
#include "common/whole_file.h"
#include "host/window_poster.h"
#include "hostcheck/check_options.h"

namespace txfile {
namespace {

// How a command line or a set-up the checker cannot work with ends it.
constexpr int kCannotCheck = 2;

int cannotCheck(const std::string& why) {
  std::fprintf(stderr, "txfile-host-check: %s\n", why.c_str());
  return kCannotCheck;
}

// Milliseconds from now to `deadline`, rounded up so that the timer is due when poll() returns;
// -1 without a deadline.
int pollTimeout(const std::optional<TimePoint>& deadline) {
  if (!deadline) return -1;
  const auto left = *deadline - steadyClock().now();
  if (left <= std::chrono::nanoseconds(0)) return 0;
  // Rounded up, so 2.3 ms left waits 3 ms: rounding down would wake poll just before the deadline,
  // find nothing due, and turn the loop with a zero timeout until it came.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // Capped at one day so the value fits an int.
  return static_cast<int>(std::min<long long>(ms, 24 * 3600 * 1000));
}

// An 8-byte order identifier of this run, so that a host that refuses a repeated one takes it.
std::string runOrderId() {
  const std::tm t = SystemWallClock().localNow();
  char id[16];
  // "HC" and the local hour, minute and second, so 14:05:09 gives "HC140509"; bounding each field
  // to two digits keeps the id at eight characters.
  std::snprintf(id, sizeof id, "HC%02d%02d%02d", t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
  return id;
}

bool readRequestFile(const std::string& path, std::string& bytes, std::string* error) {
  // No file given: bytes stay empty, and the exchange sends its default request instead.
  if (path.empty()) return true;
  int e = 0;
  if (readWholeFile(path, bytes, &e)) return true;
  *error = "cannot read " + path + ": " + systemReason(e);
  return false;
}

}  // namespace

bool runCheck(HostCheck& check, WindowSocket& socket, DeadlineTimers& timers, std::string* error) {
  sigset_t ending;
  sigemptyset(&ending);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, s);
  sigset_t before;
  // The ending signals are blocked before signalfd so they queue on the descriptor instead of
  // ending the process; the old mask is restored on every way out.
  sigprocmask(SIG_BLOCK, &ending, &before);
  const int signals = signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals < 0) {
    *error = "signalfd: " + systemReason(errno);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return false;
  }
  bool ok = true;
  check.start();
  while (!check.finished()) {
    pollfd fds[2] = {{socket.fd(), POLLIN, 0}, {signals, POLLIN, 0}};
    if (::poll(fds, 2, pollTimeout(timers.nextDeadline())) < 0) {
      if (errno == EINTR) continue;
      *error = "poll: " + systemReason(errno);
      ok = false;
      break;
    }
    // A signal ends the loop at once; interrupt() reports what was under way as unfinished and
    // names the signal number.
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signals, &info, sizeof info) == sizeof info)
        check.interrupt("signal " + std::to_string(info.ssi_signo));
      break;
    }
    // A bounded number of datagrams per turn: the socket stays readable for the next.
    if (fds[0].revents & POLLIN) {
      // Stops mid-batch when a datagram finishes the run.
      for (int i = 0; i < WindowSocket::kReadsPerCall && !check.finished(); ++i) {
        const std::optional<WindowDatagram> d = socket.receiveDatagram();
        if (!d) break;
        check.onDatagram(*d);
      }
    }
    // Due timers fire one at a time, since each onTimer may stop or restart the others; takeDue
    // re-arms the fired one, so this ends once none is left due.
    while (!check.finished())
      if (const std::optional<int> id = timers.takeDue())
        check.onTimer(*id);
      else
        break;
  }
  ::close(signals);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return ok;
}

int hostCheckMain(int argc, char** argv) {
  std::vector<std::string> args;
  // The variable's words come first and argv's after, and both are parsed as one list.
  if (const char* more = std::getenv(std::string(kOptionsVariable).c_str()))
    args = optionWords(more);
  args.insert(args.end(), argv + 1, argv + argc);
  std::string why;
  const std::optional<CheckOptions> options = parseCheckOptions(args, &why);
  if (!options) {
    std::fprintf(stderr, "txfile-host-check: %s\n%s", why.c_str(), kCheckUsage);
    return kCannotCheck;
  }
  if (options->help) {
    std::fputs(kCheckUsage, stdout);
    return 0;
  }
  if (options->version) {
    std::printf("txfile-host-check %s\n", TXFILE_VERSION);
    return 0;
  }

  HostCheckSetup setup;
  // A --home without a trailing slash gets one: "/srv/tx" becomes "/srv/tx/".
  setup.programDir = options->home.empty()         ? programDirectory()
                     : options->home.back() == '/' ? options->home
                                                   : options->home + "/";
  if (const int e = usableExchangeDirectory(setup.programDir); e != 0)
    return cannotCheck("the exchange directory " + exchangeDirectory(setup.programDir) +
                       " cannot be used: " + systemReason(e) +
                       " (set TXFILE_HOME or --home to a directory this user may write)");
  setup.ownHandle = static_cast<uint64_t>(::getpid());
  if (!options->only.empty()) setup.exchanges = options->only;
  if (!options->operatorLogin.empty()) setup.operatorLogin = options->operatorLogin;
  setup.handset = static_cast<uint8_t>(options->handset);
  setup.orderId = runOrderId();
  // Stops at the first file that cannot be read; why then holds its reason.
  if (!readRequestFile(options->loginFile, setup.loginRequest, &why) ||
      !readRequestFile(options->orderFile, setup.orderForm, &why) ||
      !readRequestFile(options->requestFile, setup.businessRequest, &why))
    return cannotCheck(why);

  WindowSocket socket;
  if (!socket.bind(setup.ownHandle))
    return cannotCheck("cannot bind the window " + windowSocketName(setup.ownHandle) + ": " +
                       systemReason(errno));
  WindowPoster poster(options->hostHandle);
  DeadlineTimers timers(steadyClock());
  HostCheck check(setup, poster, timers, steadyClock());
  // A broken loop is recorded as an interrupted run, so the report is still written.
  if (!runCheck(check, socket, timers, &why)) check.interrupt(why);

  const RunInfo run{options->hostHandle, setup.ownHandle, exchangeDirectory(setup.programDir),
                    check.seconds()};
  const std::string report = options->json ? check.report().json(run) : check.report().text(run);
  if (options->reportPath.empty()) {
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
  } else if (const int e = writeFileWhole(options->reportPath, report, 0666, Sync::kNone); e != 0) {
    std::fputs(report.c_str(), stdout);
    return cannotCheck("cannot write " + options->reportPath + ": " + systemReason(e));
  }
  return check.report().failed() ? 1 : 0;
}

}  // namespace txfile
