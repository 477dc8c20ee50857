/*
 * Builds the Prometheus text of a MetricsSnapshot from two constant tables, one per station and
 * one for the gateway, followed by the host answer-time histogram and the build family. Each table
 * row holds a family's name, type and help, and a function that derives its value. metricsText()
 * walks the tables in order, writing each family's HELP and TYPE lines and then its samples; a
 * function returning nullopt leaves out a sample but not its family header. AnswerTimes gathers
 * the histogram's counts through observe() and hands them back cumulatively for the bucket lines.
 */
#include "gateway/metrics_text.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace txfile {
namespace {

using Value = std::optional<double>;  // nullopt: the sample is left out

struct StationMetric {
  std::string_view name;
  std::string_view type;
  std::string_view help;
  // Gets the station and the gateway's start time, the latter for a station served since start-up.
  Value (*value)(const StationStatus& s, WallTime startTime);
};

struct GatewayMetric {
  std::string_view name;
  std::string_view type;
  std::string_view help;
  Value (*value)(const MetricsSnapshot& m);
};

// To the millisecond, as the event log's times: "1797489065.123".
double seconds(WallTime t) {
  // Truncated to whole milliseconds before the division: a time 1797489065.1239 s after the epoch
  // gives 1797489065.123.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
  return static_cast<double>(ms.count()) / 1000.0;
}

// The numbers are exact up to 2^53, far beyond any count of a day.
double number(uint64_t n) {
  return static_cast<double>(n);
}

// Per station, in the file's order.
constexpr StationMetric kStationMetrics[] = {
    {"txfile_station_served", "gauge",
     "1 while the station's port is open and served, 0 while its device is lost or its port "
     "could not be opened.",
     [](const StationStatus& s, WallTime) -> Value { return s.served() ? 1 : 0; }},
    {"txfile_station_served_since_timestamp_seconds", "gauge",
     "When the station's present service began (start-up, or its device's return), in seconds "
     "since the epoch; absent while it is not served.",
     [](const StationStatus& s, WallTime start) -> Value {
       if (!s.served()) return std::nullopt;
       // A station back after a device loss counts from its return (since); any other served
       // station counts from the gateway's start, passed in as start.
       return seconds(s.service == StationService::kBack ? s.since : start);
     }},
    {"txfile_station_last_frame_timestamp_seconds", "gauge",
     "When the station last heard a frame with a right checksum, in seconds since the epoch; "
     "absent until it heard one.",
     [](const StationStatus& s, WallTime) -> Value {
       if (!s.lastFrame) return std::nullopt;
       return seconds(*s.lastFrame);
     }},
    {"txfile_station_losses_total", "counter", "Times the station's device went away.",
     [](const StationStatus& s, WallTime) -> Value { return number(s.losses); }},
    {"txfile_station_frames_received_total", "counter",
     "Complete frames with a right checksum, of any kind.",
     [](const StationStatus& s, WallTime) -> Value { return number(s.counters.framesReceived); }},
    {"txfile_station_checksum_errors_total", "counter", "Complete frames with a wrong checksum.",
     [](const StationStatus& s, WallTime) -> Value { return number(s.counters.checksumErrors); }},
    {"txfile_station_duplicate_frames_total", "counter",
     "Data frames received again: acknowledged, not handled again.",
     [](const StationStatus& s, WallTime) -> Value { return number(s.counters.duplicates); }},
    {"txfile_station_frames_sent_total", "counter",
     "Queued frames written to the station: first transmissions and resends.",
     [](const StationStatus& s, WallTime) -> Value { return number(s.counters.framesSent); }},
    {"txfile_station_resends_total", "counter", "The resends among the frames sent.",
     [](const StationStatus& s, WallTime) -> Value { return number(s.counters.resends); }},
    {"txfile_station_give_ups_total", "counter",
     "Frames abandoned after 11 transmissions without an answer.",
     [](const StationStatus& s, WallTime) -> Value { return number(s.counters.giveUps); }},
    {"txfile_station_dropped_bytes_total", "counter",
     "Received bytes in no frame that could be taken: noise, broken-off or expired partial "
     "frames, wrong checksums.",
     [](const StationStatus& s, WallTime) -> Value { return number(s.counters.bytesDropped); }},
    {"txfile_station_unsent_bytes_total", "counter",
     "Bytes that were to be written but never reached the device.",
     [](const StationStatus& s, WallTime) -> Value { return number(s.counters.bytesUnsent); }},
    {"txfile_station_queue_full_total", "counter",
     "Frames refused because a queue was full (a received frame is then not acknowledged, and "
     "its handset repeats it).",
     [](const StationStatus& s, WallTime) -> Value { return number(s.counters.queueFull); }},
    {"txfile_station_other_destination_frames_total", "counter",
     "Data frames addressed to someone else.",
     [](const StationStatus& s, WallTime) -> Value { return number(s.counters.otherDestination); }},
    {"txfile_station_acknowledgements_sent_total", "counter",
     "Acknowledgements written to the station.",
     [](const StationStatus& s, WallTime) -> Value { return number(s.counters.acksSent); }},
    {"txfile_station_expired_partial_frames_total", "counter",
     "Partial frames dropped after their second of silence.",
     [](const StationStatus& s, WallTime) -> Value { return number(s.counters.partialsExpired); }},
};

// The gateway's own, before the histogram.
constexpr GatewayMetric kGatewayMetrics[] = {
    {"txfile_handsets_on", "gauge",
     "Registered handsets heard (passed the handset check) since start-up.",
     [](const MetricsSnapshot& m) -> Value { return number(m.handsetsOn); }},
    {"txfile_waiters_logged_in", "gauge",
     "Handsets whose waiter is logged in, as the device list shows them.",
     [](const MetricsSnapshot& m) -> Value { return number(m.waitersLoggedIn); }},
    {"txfile_host_requests_handed_total", "counter",
     "Requests handed to the host: file written and the host's window told.",
     [](const MetricsSnapshot& m) -> Value { return number(m.requestsHanded); }},
    {"txfile_host_replies_taken_total", "counter",
     "Replies sent on as the answer to the request with the host.",
     [](const MetricsSnapshot& m) -> Value { return number(m.host.repliesTaken); }},
    {"txfile_host_replies_dropped_total", "counter",
     "Replies that answered no request with the host: late, under another exchange number, or "
     "naming another handset.",
     [](const MetricsSnapshot& m) -> Value { return number(m.host.repliesDropped); }},
    {"txfile_host_requests_unanswered_total", "counter",
     "Requests the host let go unanswered for 20 s.",
     [](const MetricsSnapshot& m) -> Value { return number(m.host.unanswered); }},
    {"txfile_downloads_started_total", "counter", "Downloads to handsets started.",
     [](const MetricsSnapshot& m) -> Value { return number(m.downloadsStarted); }},
    {"txfile_downloads_finished_total", "counter",
     "Downloads to handsets finished, however they ended.",
     [](const MetricsSnapshot& m) -> Value { return number(m.downloadsFinished); }},
    {"txfile_link_tests_started_total", "counter", "Radio link tests started.",
     [](const MetricsSnapshot& m) -> Value { return number(m.linkTestsStarted); }},
    {"txfile_link_tests_finished_total", "counter", "Radio link tests finished.",
     [](const MetricsSnapshot& m) -> Value { return number(m.linkTestsFinished); }},
    {"txfile_start_time_seconds", "gauge", "When the gateway started, in seconds since the epoch.",
     [](const MetricsSnapshot& m) -> Value { return seconds(m.startTime); }},
};

constexpr std::string_view kAnswerTimeName = "txfile_host_answer_duration_seconds";
constexpr std::string_view kAnswerTimeHelp =
    "How long the host took to answer the requests it answered, from the hand-over to the "
    "reply taken.";
constexpr std::string_view kBuildName = "txfile_build_info";
constexpr std::string_view kBuildHelp = "Always 1; the gateway's version in its label.";

// The shortest text that reads back as the same double: "120", "1797489065.123", "0.25".
std::string numberText(double v) {
  // 32 bytes hold any double's shortest form, scientific notation included, so to_chars does not
  // run out of room.
  char text[32];
  const auto done = std::to_chars(text, text + sizeof text, v);
  // done.ptr marks the end of the written characters; to_chars writes no terminating null.
  return std::string(text, done.ptr);
}

// A label value: backslash, double quote and line feed escaped.
std::string labelValue(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Writes the two header lines a family needs once, ahead of all its samples: "# HELP name help"
// and "# TYPE name type".
void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void sample(std::string& out, std::string_view name, std::string_view labels, double v) {
  out.append(name);
  // An empty label set writes the bare name, as for the gateway's own samples, _sum and _count.
  if (!labels.empty()) out.append("{").append(labels).append("}");
  out.append(" ").append(numberText(v)).append("\n");
}

std::string stationLabels(const StationStatus& s) {
  // Only integers go into these labels, so none needs labelValue's escaping; slot 0, station 3 on
  // port 5 give slot="0",station="3",port="COM5".
  return "slot=\"" + std::to_string(s.slot) + "\",station=\"" + std::to_string(s.stationNumber) +
         "\",port=\"COM" + std::to_string(s.portNumber) + "\"";
}

}  // namespace

void AnswerTimes::observe(double secs) {
  size_t k = 0;
  while (k < kBounds.size() && secs > kBounds[k]) ++k;
  ++buckets_[k];
  ++count_;
  sum_ += secs;
}

uint64_t AnswerTimes::cumulative(size_t k) const {
  uint64_t n = 0;
  // Sums the buckets up to k, turning per-bucket counts into Prometheus' cumulative ones; a k past
  // the last bucket stops there, giving the total.
  for (size_t i = 0; i <= k && i < buckets_.size(); ++i) n += buckets_[i];
  return n;
}

std::string metricsText(const MetricsSnapshot& m) {
  std::string out;
  // Station families come first, each followed by the samples of every station in snapshot order,
  // so all samples of one family stay together under its header as the format asks.
  for (const StationMetric& metric : kStationMetrics) {
    family(out, metric.name, metric.type, metric.help);
    for (const StationStatus& s : m.stations)
      if (const Value v = metric.value(s, m.startTime))
        sample(out, metric.name, stationLabels(s), *v);
  }
  for (const GatewayMetric& metric : kGatewayMetrics) {
    family(out, metric.name, metric.type, metric.help);
    if (const Value v = metric.value(m)) sample(out, metric.name, {}, *v);
  }

  family(out, kAnswerTimeName, "histogram", kAnswerTimeHelp);
  const std::string bucket = std::string(kAnswerTimeName) + "_bucket";
  const AnswerTimes& times = m.answerTimes;
  // One bucket line per bound, with le written by numberText, so the bound 1 shows as le="1" and
  // 0.05 as le="0.05".
  for (size_t k = 0; k < AnswerTimes::kBounds.size(); ++k)
    sample(out, bucket, "le=\"" + numberText(AnswerTimes::kBounds[k]) + "\"",
           number(times.cumulative(k)));
  // The +Inf bucket equals the count, since every observed answer falls at or under it.
  sample(out, bucket, "le=\"+Inf\"", number(times.count()));
  sample(out, std::string(kAnswerTimeName) + "_sum", {}, times.sum());
  sample(out, std::string(kAnswerTimeName) + "_count", {}, number(times.count()));

  family(out, kBuildName, "gauge", kBuildHelp);
  // The value is always 1; the version rides in the label, escaped because it is the only free
  // text this file places in a label.
  sample(out, kBuildName, "version=\"" + labelValue(m.version) + "\"", 1);
  return out;
}

}  // namespace txfile
