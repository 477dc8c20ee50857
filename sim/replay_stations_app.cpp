/*
 * Runs the station side of a replay as a program. It loads the capture into a plan, lays out the
 * program directory with one pseudo-terminal per played station, and waits until the gateway holds
 * the lines before it creates the StationsReplay. ReplayApp is itself the replay's ReplayIo: bytes
 * the replay sends go to the matching StationDevice, and operator commands are appended to the
 * operator script. The play loop polls every open line and the stop descriptor, feeds what the
 * gateway writes into receive(), calls tick() and delivers queued bytes. It ends when the replay
 * finishes, is stopped, or the gateway lets go of every line, and report() then turns the outcome
 * into the exit status.
 */
#include "sim/replay_stations_app.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include "common/file_report.h"
#include "common/json_line.h"
#include "sim/app_support.h"
#include "sim/replay_home.h"
#include "sim/replay_report.h"
#include "sim/replay_stations.h"
#include "sim/station_device.h"
#include "sim/stations_output.h"
#include "watch/capture_reader.h"

namespace txfile::sim {
namespace {

// Once the gateway holds every line, it loads its handsets; the replay starts after this.
constexpr double kSettleSeconds = 1.0;
// After the gateway has opened its first line, how long the others may take.
constexpr double kOtherLinesSeconds = 10.0;
// How often a closed line is polled again to see whether the gateway holds it; it is also the
// longest the play loop sleeps.
constexpr double kRecheckSeconds = 0.2;
// The gateway has let go of every line for this long: it has ended.
constexpr double kGatewayGoneSeconds = 2.0;
// Notes past this count are not printed: the next one is replaced by "more notes are left out" and
// later ones are dropped.
constexpr size_t kMostNotes = 50;

// ReplayIo is inherited privately, so sendToGateway and operatorCommand are reached only through
// the `*this` handed to StationsReplay.
class ReplayApp : private ReplayIo {
 public:
  ReplayApp(const StationsOptions& options, int stopFd, std::ostream& out, std::ostream& err)
      : options_(options), stopFd_(stopFd), output_(out, err, "") {
    // Only events carry the local time; the text lines are left as they are.
    if (options_.json) output_.setTimeOrigin(std::chrono::system_clock::now());
  }
  // Null entries are stations that are not played; every other line has its link removed and its
  // master closed.
  ~ReplayApp() override {
    for (auto& line : lines_)
      if (line) line->removeLinkAndClose();
    if (operatorFd_ >= 0) close(operatorFd_);
  }

  // load() must come first because layOut() reads plan_. waitForGateway() gives nothing only when
  // a stop was asked, and report() with no replay then returns kReplayFailed.
  int run() {
    if (!load() || !layOut()) return kReplayFailed;
    const std::optional<double> start = waitForGateway();
    if (!start) return report(nullptr, Ending::kInterrupted);
    StationsReplay replay(plan_, *this, *start);
    return play(replay);
  }

 private:
  // A JSON event, timed as the simulators' are: seconds since the start, and (said) the local
  // time.
  JsonObject event(std::string_view name) const {
    JsonObject o;
    // Times count from start_, which is taken when ReplayApp is constructed, not from the replay's
    // start.
    o.real("time", monotonicSeconds() - start_, 3).text("event", name);
    return o;
  }
  // One line: `text` for a person, `json` (an event) with --json.
  void say(const std::string& text, const JsonObject& json) {
    output_.print(options_.json ? json.str() : text);
  }
  void error(const std::string& text) { output_.error(text); }

  // Fails on an unreadable capture or one without stations; the packet count is kept only for the
  // "ready" message.
  bool load() {
    std::string why;
    const auto capture = watch::readCaptureFiles(options_.replayFiles, &why);
    if (!capture) {
      error(why);
      return false;
    }
    if (capture->stations.empty()) {
      error("the capture holds no station to play");
      return false;
    }
    plan_ = planReplay(*capture, options_.speed);
    packets_ = capture->packets.size();
    return true;
  }

  // Gives lines_ one entry per plan station, in the plan's order, so a station index of the plan
  // also indexes lines_.
  bool layOut() {
    std::string why;
    if (!layOutReplayHome(options_.home, plan_.siteFiles, &why)) {
      error(why);
      return false;
    }
    std::string stations = "[";
    std::string text;
    for (const watch::StationInterface& s : plan_.stations) {
      // Pushed before the port check so the indices stay aligned when a station is skipped.
      lines_.push_back(nullptr);
      if (s.portNumber <= 0) {
        note("station " + std::to_string(s.stationNumber) + " had no device at the site (COM" +
             std::to_string(s.portNumber) + "); it is not played");
        continue;
      }
      auto line = std::make_unique<StationDevice>(
          options_.home + "TXT/COM" + std::to_string(s.portNumber), 0);
      // play() and waitForGateway() write nothing to the line and read nothing from it until
      // held() has seen the gateway take it.
      line->open = false;  // until the gateway holds it
      if (!line->openPty(&why) || !line->pointLink(line->pty(), &why)) {
        error("station " + std::to_string(s.stationNumber) + ": " + why);
        return false;
      }
      // A pty's master reports a hang-up only once its slave has been closed: opened and closed
      // here, it tells when the gateway holds the line.
      if (const int slave = open(line->pty().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); slave >= 0)
        close(slave);
      // `stations` starts as "[", so a size above 1 means an entry is already there and a comma is
      // needed.
      if (stations.size() > 1) stations += ',';
      stations += JsonObject()
                      .num("station", s.stationNumber)
                      .num("port", s.portNumber)
                      .text("link", line->link())
                      .text("pty", line->pty())
                      .str();
      text += "\n  station " + std::to_string(s.stationNumber) + ": " + line->link() + " -> " +
              line->pty();
      lines_.back() = std::move(line);
    }
    // Both texts stay empty when the plan holds no times.
    const std::string from = plan_.timesNs.empty() ? "" : captureTimeText(plan_.timesNs.front());
    const std::string until = plan_.timesNs.empty() ? "" : captureTimeText(plan_.timesNs.back());
    char speed[32];
    std::snprintf(speed, sizeof speed, "%g", options_.speed);
    std::string writers;
    for (const std::string& a : plan_.applications) writers += (writers.empty() ? "" : ", ") + a;
    // The length is rounded up: a plan ending at 12.3 s is announced as "13 s".
    say("txfile-stations: replaying " + std::to_string(packets_) + " packets of " + writers + ", " +
            from + " to " + until + ", in " +
            std::to_string(static_cast<long>(std::ceil(plan_.end))) +
            " s or a little more (speed " + speed + ")\n  program directory " + options_.home +
            "\n  the gateway's operator script " + replayOperatorPath(options_.home) + text +
            "\n  waiting for the gateway to open the lines (txfile-host --replay FILE... --home " +
            options_.home + ")",
        event("ready")
            .text("home", options_.home)
            .text("operator", replayOperatorPath(options_.home))
            .raw("stations", stations + "]")
            .texts("captured_by", plan_.applications)
            .num("packets", static_cast<int64_t>(packets_))
            .text("from", from)
            .text("until", until)
            .real("replay_seconds", plan_.end, 3));
    for (const std::string& n : plan_.notes) note(n);
    return true;
  }

  // notes_ counts every call. With kMostNotes at 50, calls 1 to 50 print their text, call 51
  // prints "more notes are left out", and later calls print nothing.
  void note(const std::string& text) {
    if (++notes_ > kMostNotes + 1) return;
    const std::string shown = notes_ > kMostNotes ? "more notes are left out" : text;
    say("note: " + shown, event("note").text("text", shown));
  }

  // Waits up to `waitMs`. It returns true only when bytes could be read, and reading them consumes
  // the request.
  bool stopAsked(int waitMs) {
    pollfd p{stopFd_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return false;
    char drained[64];
    return read(stopFd_, drained, sizeof drained) > 0;
  }

  // Whether the gateway holds the line: a master whose slave nobody holds reports a hang-up.
  static bool held(const StationDevice& line) {
    // The zero timeout makes this a check that does not wait; an error from poll counts as not
    // held.
    pollfd p{line.master(), POLLIN, 0};
    return poll(&p, 1, 0) >= 0 && !(p.revents & (POLLHUP | POLLERR));
  }
  // What the gateway wrote before the replay began answers nothing of it.
  static void drain(const StationDevice& line) {
    // The master is non-blocking, so the loop ends as soon as nothing is left to read.
    uint8_t bytes[4096];
    while (read(line.master(), bytes, sizeof bytes) > 0) {
    }
  }

  // The replay's start, once the gateway holds every line (or the rest are late).
  std::optional<double> waitForGateway() {
    // Example: the first line is held at t=0 and another never is. allHeld is set just after t=10,
    // and the loop breaks about 1 s later; if no line is ever held, only a stop ends the wait.
    std::optional<double> firstHeld;
    std::optional<double> allHeld;
    for (;;) {
      const double now = monotonicSeconds();
      size_t open = 0, lines = 0;
      for (auto& line : lines_) {
        if (!line) continue;
        ++lines;
        // Once seen held, a line stays open for the rest of this wait; it is not checked again
        // here.
        if (!line->open) line->open = held(*line);
        if (line->open) drain(*line);
        open += line->open;
      }
      if (open > 0 && !firstHeld) firstHeld = now;
      if (open == lines && !allHeld) allHeld = now;
      if (!allHeld && firstHeld && now - *firstHeld > kOtherLinesSeconds) allHeld = now;
      if (allHeld && now - *allHeld >= kSettleSeconds) break;
      if (stopAsked(100)) return std::nullopt;
    }
    for (size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i] && !lines_[i]->open)
        note("the gateway did not open " + lines_[i]->link() + "; station " +
             std::to_string(plan_.stations[i].stationNumber) + " is played all the same");
    // operatorFd_ stays -1 when the open fails. A note follows only if the plan has operator steps
    // to lose.
    openOperatorScript();
    if (!plan_.operatorSteps.empty() && operatorFd_ < 0)
      note("the gateway does not read " + replayOperatorPath(options_.home) +
           ": the operator's login, downloads and tests are not played (start the gateway with "
           "TXFILE_OPERATOR=" +
           replayOperatorPath(options_.home) + "; txfile-host --replay does that)");
    say("txfile-stations: playing", event("playing"));
    // This moment becomes the replay's time 0.
    return monotonicSeconds();
  }

  void openOperatorScript() {
    // Retried by every operatorCommand, so a script that cannot be opened now may still receive
    // later commands.
    if (operatorFd_ >= 0) return;
    const std::string path = replayOperatorPath(options_.home);
    operatorFd_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }

  void sendToGateway(int station, std::span<const uint8_t> bytes) override {
    // at() throws for an index outside lines_. Bytes for a station that is not played, or whose
    // line is closed, are dropped without a message.
    StationDevice* line = lines_.at(static_cast<size_t>(station)).get();
    if (!line || !line->open) return;
    bool overflow = false;
    if (!line->queueForGateway(bytes, monotonicSeconds(), &overflow)) {
      // `overflow` is set only on the first refusal in a row, so a line the gateway does not read
      // is reported once per run of refusals.
      if (overflow) error("the gateway reads nothing from " + line->link() + "; bytes dropped");
      return;
    }
    // Delivered at once rather than waiting for the next loop; a write failure closes the line.
    if (!line->deliver(monotonicSeconds())) closeLine(*line);
  }

  void operatorCommand(const std::string& command) override {
    openOperatorScript();
    // The command is printed even when it cannot be written.
    say("operator: " + command, event("operator").text("command", command));
    if (operatorFd_ < 0) return;
    const std::string line = command + "\n";
    if (write(operatorFd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      error("cannot write to " + replayOperatorPath(options_.home) + ": " + systemReason(errno));
  }

  // Queued and on-air bytes are discarded, and play() polls the line again after kRecheckSeconds.
  void closeLine(StationDevice& line) {
    line.open = false;
    line.recheckAt = monotonicSeconds() + kRecheckSeconds;
    line.dropInFlight();
  }

  // The loop runs until the replay is finished, a stop is asked, a poll fails, or the gateway has
  // been gone too long.
  int play(StationsReplay& replay) {
    constexpr double kOpen = -1;  // a line is open
    double allClosedSince = kOpen;
    while (!replay.finished()) {
      double now = monotonicSeconds();
      std::vector<pollfd> fds;
      std::vector<size_t> lineOf;
      size_t open = 0;
      for (size_t i = 0; i < lines_.size(); ++i) {
        StationDevice* line = lines_[i].get();
        if (!line) continue;
        if (!line->open && now >= line->recheckAt) {
          line->open = held(*line);
          line->recheckAt = now + kRecheckSeconds;
        }
        if (!line->open) continue;
        ++open;
        short events = POLLIN;
        if (line->hasPendingOutput()) events |= POLLOUT;
        fds.push_back({line->master(), events, 0});
        lineOf.push_back(i);
      }
      // Example: every line closes at t=5; the first pass after t=7 stops the replay as
      // kGatewayGone. Any open line resets the timer.
      if (open == 0 && allClosedSince == kOpen) allClosedSince = now;
      if (open > 0) allClosedSince = kOpen;
      if (allClosedSince != kOpen && now - allClosedSince > kGatewayGoneSeconds) {
        replay.stop();
        return report(&replay, Ending::kGatewayGone);
      }
      // The stop descriptor goes last, so fds.back() is it, and the line loop below stops at k + 1
      // < fds.size().
      fds.push_back({stopFd_, POLLIN, 0});
      // A nextWake already past gives 0. A later one is capped at 0.2 s so closed lines are
      // rechecked; one 0.05 s ahead sleeps 50 ms.
      const double wait = std::clamp(replay.nextWake() - now, 0.0, kRecheckSeconds);
      timespec timeout{0, static_cast<long>(wait * 1e9)};
      // An interrupted poll only starts the next pass.
      if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) {
        error("poll: " + systemReason(errno));
        return kReplayFailed;
      }
      if (fds.back().revents & POLLIN) {
        replay.stop();
        return report(&replay, Ending::kInterrupted);
      }
      // Taken again after the sleep, so the bytes read and the tick below use the time after the
      // wait.
      now = monotonicSeconds();
      for (size_t k = 0; k + 1 < fds.size(); ++k) {
        StationDevice& line = *lines_[lineOf[k]];
        if (fds[k].revents & POLLIN) {
          uint8_t buf[4096];
          ssize_t n;
          // Reads until the non-blocking master is empty; every chunk of this pass gets the same
          // `now`.
          while ((n = read(line.master(), buf, sizeof buf)) > 0)
            replay.receive(static_cast<int>(lineOf[k]), {buf, static_cast<size_t>(n)}, now);
        }
        // Closing comes after the read, so bytes the gateway wrote before hanging up are still
        // received.
        if (fds[k].revents & (POLLHUP | POLLERR)) closeLine(line);
      }
      replay.tick(now);
      // Runs after tick(), so paced bytes that fell due and anything tick() queued are written in
      // the same pass.
      for (auto& line : lines_)
        if (line && line->open && !line->deliver(now)) closeLine(*line);
    }
    return report(&replay, Ending::kDone);
  }

  enum class Ending { kDone, kInterrupted, kGatewayGone };

  // Says what differs, and how the replay ended; the exit status.
  int report(const StationsReplay* replay, Ending ending) {
    std::string stopped;
    if (ending == Ending::kInterrupted)
      stopped = replay ? "interrupted; the replay is incomplete"
                       : "interrupted before the gateway held its lines";
    else if (ending == Ending::kGatewayGone)
      stopped = "the gateway let go of every line; the replay stops there";
    int status = kReplayFailed;
    JsonObject end = event("end");
    std::string text;
    if (replay) {
      const auto& differences = replay->differences();
      for (const ReplayDifference& d : differences) {
        JsonObject o = event("difference");
        addDifference(o, d, plan_);
        say(differenceText(d, plan_), o);
      }
      status = ending == Ending::kInterrupted                   ? kReplayFailed
               : differences.empty() && ending == Ending::kDone ? kReplayNoDifference
                                                                : kReplayDifferences;
      text = (differences.empty() ? std::string("no difference")
                                  : std::to_string(differences.size()) + " difference(s)") +
             " in " + std::to_string(replay->messagesCompared()) + " messages and " +
             std::to_string(replay->acknowledgementsCompared()) + " acknowledgements compared";
      end.num("differences", static_cast<int64_t>(differences.size()))
          .num("messages", replay->messagesCompared())
          .num("acknowledgements", replay->acknowledgementsCompared());
    }
    if (!stopped.empty()) {
      // The reason for stopping goes in front of the counts, separated by "; ".
      text = stopped + (text.empty() ? "" : "; " + text);
      end.text("stopped", stopped);
    }
    say("txfile-stations: " + text, end.num("status", status));
    return status;
  }

  const StationsOptions& options_;
  const double start_ = monotonicSeconds();
  const int stopFd_;
  StationsOutput output_;
  ReplayPlan plan_;
  size_t packets_ = 0;
  size_t notes_ = 0;
  // Per station of the plan; null when not played.
  std::vector<std::unique_ptr<StationDevice>> lines_;
  int operatorFd_ = -1;
};

}  // namespace

// The ReplayApp lives only for run(); its destructor then removes the links and closes the
// masters.
int runStationsReplay(const StationsOptions& options, int stopFd, std::ostream& out,
                      std::ostream& err) {
  return ReplayApp(options, stopFd, out, err).run();
}

}  // namespace txfile::sim
