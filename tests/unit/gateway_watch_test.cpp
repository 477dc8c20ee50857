// Watching the gateway: the metrics file's text from a snapshot, the file written whole on its
// timer, and what the event log says of the exchange with the host.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "common/timers.h"
#include "gateway/host_watch.h"
#include "gateway/metrics_file.h"
#include "gateway/metrics_text.h"
#include "support/fakes.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::eventsDuring;
using testing::FakeTimers;
using testing::readFile;
using testing::TempDir;

// 2026-12-17 06:31:05.123 UTC.
const WallTime kMoment{std::chrono::milliseconds(1797489065123)};

// {"name{labels}" or "name": value} of every sample; the HELP and TYPE of every family, which
// must come once each, before the family's samples.
struct Parsed {
  // The key is the sample line up to its last space, that is, the name with any labels. The value
  // is the text after that space.
  std::map<std::string, std::string> samples;
  std::map<std::string, std::string> types;
};

// Works line by line and fails the test from inside on any ordering fault. A TYPE must be the
// first for its name and must follow exactly one HELP. A sample's family must already have its
// TYPE. No sample key may repeat.
Parsed parse(const std::string& text) {
  Parsed p;
  std::map<std::string, int> helps;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    // Every line, the last included, must end in '\n'. An unterminated tail fails the test and
    // stops the parse.
    EXPECT_NE(end, std::string::npos) << "the last line has no line end";
    if (end == std::string::npos) break;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("# HELP ", 0) == 0) {
      // Position 7 is just past the "# HELP " prefix. The family name runs from there to the next
      // space.
      ++helps[line.substr(7, line.find(' ', 7) - 7)];
    } else if (line.rfind("# TYPE ", 0) == 0) {
      const size_t space = line.find(' ', 7);
      const std::string name = line.substr(7, space - 7);
      EXPECT_EQ(p.types.count(name), 0u) << name;
      // operator[] makes a 0 entry for a family that had no HELP, so a TYPE without one fails with
      // 0. Two HELPs before the TYPE fail with 2.
      EXPECT_EQ(helps[name], 1) << name;
      p.types[name] = line.substr(space + 1);
    } else {
      // The split is at the last space, so a space inside a label value stays in the key. The
      // version label "1.2 ..." relies on this.
      const size_t space = line.rfind(' ');
      const std::string key = line.substr(0, space);
      // Histogram lines drop their suffix only while the unstripped name has no TYPE. For example,
      // "txfile_host_answer_duration_seconds_bucket" becomes
      // "txfile_host_answer_duration_seconds". A family that itself ends in "_count" and has its
      // own TYPE is kept whole.
      std::string family = key.substr(0, key.find('{'));
      for (const char* suffix : {"_bucket", "_sum", "_count"})
        if (!p.types.count(family) && family.size() > std::string(suffix).size() &&
            family.ends_with(suffix))
          family.resize(family.size() - std::string(suffix).size());
      EXPECT_EQ(p.types.count(family), 1u) << "sample before its family: " << line;
      EXPECT_EQ(p.samples.count(key), 0u) << line;
      p.samples[key] = line.substr(space + 1);
    }
  }
  return p;
}

// Counters and the since and lastFrame times keep their defaults. Tests set them only where they
// matter.
StationStatus station(int slot, int number, int port, StationService service) {
  StationStatus s;
  s.slot = slot;
  s.stationNumber = number;
  s.portNumber = port;
  s.service = service;
  return s;
}

// Port 3 is written as "COM3", and the labels always come in the order slot, station, port.
// kStation2 and kStation3 share station 2 but differ in slot and port, so their samples stay
// apart.
const std::string kStation1 = "{slot=\"0\",station=\"1\",port=\"COM3\"}";
const std::string kStation2 = "{slot=\"1\",station=\"2\",port=\"COM4\"}";
const std::string kStation3 = "{slot=\"2\",station=\"2\",port=\"COM5\"}";

TEST(MetricsText, EveryCounterOfAStationUnderItsOwnName) {
  StationStatus s = station(0, 1, 3, StationService::kServed);
  StationCounters& c = s.counters;
  // Twelve counters, twelve values: a counter written under another's name shows.
  c.framesReceived = 1, c.checksumErrors = 2, c.duplicates = 3, c.framesSent = 4, c.resends = 5;
  c.giveUps = 6, c.bytesDropped = 7, c.bytesUnsent = 8, c.queueFull = 9, c.otherDestination = 10;
  c.acksSent = 11, c.partialsExpired = 12;
  s.losses = 13;
  MetricsSnapshot m;
  m.stations = {s};
  const Parsed p = parse(metricsText(m));
  const std::pair<const char*, const char*> expected[] = {
      {"txfile_station_frames_received_total", "1"},
      {"txfile_station_checksum_errors_total", "2"},
      {"txfile_station_duplicate_frames_total", "3"},
      {"txfile_station_frames_sent_total", "4"},
      {"txfile_station_resends_total", "5"},
      {"txfile_station_give_ups_total", "6"},
      {"txfile_station_dropped_bytes_total", "7"},
      {"txfile_station_unsent_bytes_total", "8"},
      {"txfile_station_queue_full_total", "9"},
      {"txfile_station_other_destination_frames_total", "10"},
      {"txfile_station_acknowledgements_sent_total", "11"},
      {"txfile_station_expired_partial_frames_total", "12"},
      {"txfile_station_losses_total", "13"},
  };
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(p.types.at(name), "counter") << name;
    EXPECT_EQ(p.samples.at(name + kStation1), value) << name;
  }
  // Counts every txfile_station_ counter family. Thirteen means none exists beyond the list above.
  int counters = 0;
  for (const auto& [name, type] : p.types)
    if (name.rfind("txfile_station_", 0) == 0 && type == "counter") ++counters;
  EXPECT_EQ(counters, 13);
}

TEST(MetricsText, ServiceAndTimesOfEachStationWithNothingMadeUp) {
  // since and lastFrame are left unset here.
  StationStatus never = station(0, 1, 3, StationService::kServed);  // nothing heard yet
  StationStatus back = station(1, 2, 4, StationService::kBack);
  back.since = kMoment;
  back.lastFrame = kMoment + std::chrono::seconds(2);
  back.losses = 1;
  StationStatus lost = station(2, 2, 5, StationService::kLost);  // same number, another line
  lost.since = kMoment;
  lost.lastFrame = kMoment - std::chrono::seconds(60);
  MetricsSnapshot m;
  m.stations = {never, back, lost};
  m.startTime = kMoment - std::chrono::hours(1);
  const Parsed p = parse(metricsText(m));

  // kServed and kBack both show 1; kLost shows 0.
  EXPECT_EQ(p.samples.at("txfile_station_served" + kStation1), "1");
  EXPECT_EQ(p.samples.at("txfile_station_served" + kStation2), "1");
  EXPECT_EQ(p.samples.at("txfile_station_served" + kStation3), "0");
  // Served since start-up, or since its return; a lost station has no such time.
  const std::string since = "txfile_station_served_since_timestamp_seconds";
  // With no since of its own, the station's time is startTime, one hour before kMoment. That gives
  // 1797489065.123 - 3600 = 1797485465.123, with the milliseconds kept as three decimals.
  EXPECT_EQ(p.samples.at(since + kStation1), "1797485465.123");
  EXPECT_EQ(p.samples.at(since + kStation2), "1797489065.123");
  EXPECT_EQ(p.samples.count(since + kStation3), 0u);
  // A station that heard nothing has no last frame, not one at 1970.
  const std::string last = "txfile_station_last_frame_timestamp_seconds";
  EXPECT_EQ(p.samples.count(last + kStation1), 0u);
  // lastFrame is kMoment + 2 s, so ...067.123. The lost station still reports its last frame, 60 s
  // earlier: ...005.123.
  EXPECT_EQ(p.samples.at(last + kStation2), "1797489067.123");
  EXPECT_EQ(p.samples.at(last + kStation3), "1797489005.123");
  EXPECT_EQ(p.types.at(last), "gauge");
  EXPECT_EQ(p.samples.at("txfile_start_time_seconds"), "1797485465.123");
}

TEST(MetricsText, GatewayFiguresHistogramAndVersion) {
  MetricsSnapshot m;
  m.handsetsOn = 12, m.waitersLoggedIn = 7, m.requestsHanded = 40;
  // In order, these are the replies taken, dropped and unanswered, matching the expected values
  // 35, 2 and 4.
  m.host = {35, 2, 4};
  m.downloadsStarted = 3, m.downloadsFinished = 2, m.linkTestsStarted = 5, m.linkTestsFinished = 4;
  // Trace of the observations: 0.05 lands in le="0.05", 0.2 joins at 0.25, 0.3 at 0.5, 15 at 15
  // and 20 at 20. That gives the cumulative counts 1, 1, 2, 3, 3, 4, 5.
  for (double s : {0.2, 15.0, 20.0, 0.05, 0.3}) m.answerTimes.observe(s);
  // The version holds a space, a quote and a backslash. In the label, the quote becomes \" and the
  // backslash becomes \\.
  m.version = "1.2 \"b\\";
  const Parsed p = parse(metricsText(m));
  const std::pair<const char*, const char*> expected[] = {
      {"txfile_handsets_on", "12"},
      {"txfile_waiters_logged_in", "7"},
      {"txfile_host_requests_handed_total", "40"},
      {"txfile_host_replies_taken_total", "35"},
      {"txfile_host_replies_dropped_total", "2"},
      {"txfile_host_requests_unanswered_total", "4"},
      {"txfile_downloads_started_total", "3"},
      {"txfile_downloads_finished_total", "2"},
      {"txfile_link_tests_started_total", "5"},
      {"txfile_link_tests_finished_total", "4"},
      // 0.2 s and 15 s fall in different buckets; a bound holds what equals it.
      {"txfile_host_answer_duration_seconds_bucket{le=\"0.05\"}", "1"},
      {"txfile_host_answer_duration_seconds_bucket{le=\"0.1\"}", "1"},
      {"txfile_host_answer_duration_seconds_bucket{le=\"0.25\"}", "2"},
      {"txfile_host_answer_duration_seconds_bucket{le=\"0.5\"}", "3"},
      {"txfile_host_answer_duration_seconds_bucket{le=\"10\"}", "3"},
      {"txfile_host_answer_duration_seconds_bucket{le=\"15\"}", "4"},
      {"txfile_host_answer_duration_seconds_bucket{le=\"20\"}", "5"},
      {"txfile_host_answer_duration_seconds_bucket{le=\"+Inf\"}", "5"},
      {"txfile_host_answer_duration_seconds_count", "5"},
      {"txfile_build_info{version=\"1.2 \\\"b\\\\\"}", "1"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(p.samples.at(key), value) << key;
  // 0.2 + 15 + 20 + 0.05 + 0.3 = 35.55, compared with a tolerance because the sum is floating
  // point.
  EXPECT_NEAR(std::stod(p.samples.at("txfile_host_answer_duration_seconds_sum")), 35.55, 1e-9);
  EXPECT_EQ(p.types.at("txfile_host_answer_duration_seconds"), "histogram");
  EXPECT_EQ(p.types.at("txfile_host_requests_handed_total"), "counter");
  EXPECT_EQ(p.types.at("txfile_waiters_logged_in"), "gauge");
}

TEST(MetricsFile, WrittenWholeWithMode0644OnItsTimerAndOnlyWithAPath) {
  TempDir dir;
  FakeTimers timers;
  // An empty path still lets start() return 0, but nothing is written and no timer starts.
  MetricsFile none("", timers);
  EXPECT_EQ(none.start("x"), 0);
  EXPECT_FALSE(none.writing());
  EXPECT_TRUE(timers.running.empty());  // without metrics nothing wakes the gateway

  // A umask of 077 would strip the group and other bits. The 0644 checked below shows the file's
  // mode does not follow it.
  const mode_t old = ::umask(077);
  MetricsFile file(dir.path() + "txfile.prom", timers);
  EXPECT_EQ(file.start("first\n"), 0);
  // The file holds only the last text given; it is replaced, not appended to.
  file.write("second\n");
  ::umask(old);
  EXPECT_EQ(readFile(dir.path() + "txfile.prom"), "second\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() + "txfile.prom").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // kMetricsTimer repeats every 15000 ms.
  EXPECT_EQ(timers.running, (std::map<int, int>{{kMetricsTimer, 15000}}));
  // Only the metrics file is in the folder, so no other file is left beside it after the writes.
  EXPECT_EQ(testing::namesIn(dir.path()), (std::set<std::string>{"txfile.prom"}));
  file.stop();
  EXPECT_TRUE(timers.running.empty());
  // After stop(), write() leaves the file as it was.
  file.write("after\n");
  EXPECT_EQ(readFile(dir.path() + "txfile.prom"), "second\n");
}

TEST(MetricsFile, UnwritableAtStartIsAnErrorAndLaterFailuresAreSaidOnce) {
  TempDir dir;
  FakeTimers timers;
  MetricsFile missing(dir.path() + "no/txfile.prom", timers);
  // The missing directory makes start() return the errno. No timer starts and writing() stays
  // false.
  EXPECT_EQ(missing.start("x"), ENOENT);
  EXPECT_FALSE(missing.writing());
  EXPECT_TRUE(timers.running.empty());

  const std::string folder = dir.path() + "metrics/";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  MetricsFile file(folder + "txfile.prom", timers);
  ASSERT_EQ(file.start("x"), 0);
  // Removing the file and its folder after a good start makes the following writes fail.
  ASSERT_EQ(::unlink((folder + "txfile.prom").c_str()), 0);
  ASSERT_EQ(::rmdir(folder.c_str()), 0);
  // Two failed writes give a single warning. Once the folder exists again, the next write succeeds
  // and logs "written again" once.
  EXPECT_EQ(eventsDuring([&] {
              file.write("y");
              file.write("y");
              ::mkdir(folder.c_str(), 0755);
              file.write("z");
            }),
            (std::vector<std::string>{
                "warning: metrics file " + folder +
                    "txfile.prom not written: No such file or directory; it keeps its last values",
                "info: metrics file " + folder + "txfile.prom written again"}));
  EXPECT_EQ(readFile(folder + "txfile.prom"), "z");
}

TEST(HostWatch, WindowThatTakesNoPostsIsSaidOnceUntilItTakesOneAgain) {
  testing::RecordingPoster window;
  HostReachability reachability(window);
  const std::vector<std::string> events = eventsDuring([&] {
    // The window is named txfile/window/77. The first refusal logs an error. The EAGAIN right
    // after it is returned to the caller but not logged again. The first success after that logs
    // once, and the next success logs nothing.
    EXPECT_EQ(reachability.post(1), 0);
    window.refuseWith = ECONNREFUSED;
    EXPECT_EQ(reachability.post(2), ECONNREFUSED);
    window.refuseWith = EAGAIN;
    EXPECT_EQ(reachability.post(3), EAGAIN);
    window.refuseWith = 0;
    EXPECT_EQ(reachability.post(4), 0);
    EXPECT_EQ(reachability.post(5), 0);
  });
  EXPECT_EQ(events, (std::vector<std::string>{
                        "error: host window txfile/window/77 takes no posts: Connection refused; "
                        "no request reaches the host until it takes them again",
                        "info: host window txfile/window/77 takes posts again"}));
  // Refused posts never reach the window's record; only the accepted lParams do.
  EXPECT_EQ(window.posted, (std::vector<int64_t>{1, 4, 5}));
}

TEST(HostWatch, AnswersAreTimedAndUnansweredOrDroppedOnesSaid) {
  testing::FakeHost host;
  testing::ManualClock clock;
  HandOverWatch watch(host, clock);
  const std::string station = "station 1 (slot 0, COM3)";
  const uint8_t request[] = {'D', 'L'};
  const std::vector<std::string> events = eventsDuring([&] {
    ASSERT_TRUE(watch.handToHost(0, request));
    clock.advance(Millis(200));
    // Answered 200 ms after the hand-over, so 0.2 s goes into answerTimes.
    watch.answered({HostAnswer::Kind::kTaken, 1, std::nullopt, {}}, 7, station);
    ASSERT_TRUE(watch.handToHost(0, request));
    clock.advance(Millis(15000));
    // The dropped reply is logged with its file and reason. The taken answer after it records 15 s
    // for the second hand-over.
    watch.answered({HostAnswer::Kind::kDropped, 2, std::nullopt, "no request of that exchange"}, 7,
                   station);
    watch.answered({HostAnswer::Kind::kTaken, 1, std::nullopt, {}}, 7, station);
    ASSERT_TRUE(watch.handToHost(0, request));
    clock.advance(Millis(20000));
    // The unanswered request of handset 7 is logged with its three-digit number and 20 s. The
    // calls with 0 and the kNoReply log nothing, going by the expected events.
    watch.answered({HostAnswer::Kind::kUnanswered, 1, std::nullopt, {}}, 7, station);
    watch.answered({HostAnswer::Kind::kUnanswered, 0, std::nullopt, {}}, 0, station);
    watch.answered({HostAnswer::Kind::kNoReply, 0, std::nullopt, {}}, 0, station);
    host.refuses = true;
    EXPECT_FALSE(watch.handToHost(0, request));
  });
  EXPECT_EQ(events,
            (std::vector<std::string>{
                "warning: reply R2.txt of the host dropped: no request of that exchange",
                "warning: request of handset 007 through station 1 (slot 0, COM3) unanswered "
                "after 20 s"}));
  // The refused fourth hand-over appears in the fake host's record but not in requestsHanded().
  EXPECT_EQ(watch.requestsHanded(), 3u);
  EXPECT_EQ(host.handed.size(), 4u);
  // Only the two taken answers are timed; unanswered ones add no time.
  EXPECT_EQ(watch.answerTimes().count(), 2u);
  EXPECT_EQ(watch.answerTimes().cumulative(2), 1u);  // 0.2 s: at most 0.25 s
  EXPECT_EQ(watch.answerTimes().cumulative(7), 1u);  // 15 s: more than 10 s
  EXPECT_EQ(watch.answerTimes().cumulative(8), 2u);  // at most 15 s
}

}  // namespace
}  // namespace txfile
