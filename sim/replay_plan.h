#pragma once
// What a replay of the station side plays, read from a capture (watch/capture_reader.h): the
// site's files to lay out, the bytes to copy onto each station's line as they came, and for
// every radio address (a handset, or a station's own link test) its conversation with the
// gateway: the gateway's messages, whether and when the handset acknowledged them, and the
// handset's messages with their transmissions and whether the gateway acknowledged each.
//
// A handset is played, not copied: what it started itself (a power-on, a request, a test
// request) goes out as the capture holds it, byte for byte; what answers the gateway (the
// confirmations of a download and of test frames) is built anew from what the gateway sends in
// the replay. Each message of a handset waits for the gateway's messages that came before it
// at the site, so a page is asked for once its reply is there.
//
// The operator's part at the gateway's window is read from the capture as far as it shows it:
// the first login the host accepted, each download (the table refresh it starts, the handsets
// it searched, the tables it announced), and each run of the radio test (its test frames).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/address.h"
#include "watch/capture_reader.h"

namespace txfile::sim {

// A packet of the capture, for naming it: its file, its number there (as Wireshark numbers
// packets), and its time.
struct CaptureRef {
  size_t file = 0;
  uint64_t number = 0;
  uint64_t timeNs = 0;
};

struct CopiedBytes {
  int station = 0;
  double at = 0;  // replay time, seconds
  std::vector<uint8_t> bytes;
  // A frame that never ended: the gateway drops it only after a second without bytes, so
  // nothing else may follow it on its line before then.
  bool partial = false;
};

// A transmission of a handset's message.
struct Transmission {
  int station = 0;
  double offset = 0;          // replay seconds after the message's first transmission
  bool acknowledged = false;  // by the site's gateway
  bool judged = true;  // false near the capture's end, where its acknowledgement was not seen
  CaptureRef where;
};

struct GatewayMessage {
  int station = 0;
  std::vector<uint8_t> payload;
  double at = 0;  // replay time of its first transmission at the site
  CaptureRef where;
  int acknowledgedFrom = 0;  // the handset acknowledged from this transmission on (from 1); 0 never
  double acknowledgementDelay = 0;  // seconds after that transmission
  // The same download request as the last of its type here, sent again on the download's timer
  // (replay_compare.h): the gateway of the replay may send it more often or less.
  bool again = false;
};

struct HandsetMessage {
  uint8_t seq = 0;
  std::vector<uint8_t> payload;  // as captured
  double at = 0;
  CaptureRef where;
  std::vector<Transmission> transmissions;
  // The gateway message this confirms (an index into fromGateway), whose fields it echoes from
  // what the gateway sends in the replay; -1 for a message the handset started itself.
  int answers = -1;
};

struct Conversation {
  Address address{};
  int handset = -1;  // the handset number its messages carry; -1 for a station's link test
  std::vector<GatewayMessage> fromGateway;
  std::vector<HandsetMessage> toGateway;
  // Both, in the order they began at the site: an index into fromGateway (a message the
  // handset waits for) or, as -1 - i, into toGateway (one it sends).
  std::vector<int> steps;
};

// Commands for the gateway's operator script, due at a replay time.
struct OperatorStep {
  double at = 0;
  std::vector<std::string> commands;
  CaptureRef where;
};

// The end of a run of the radio test: once the gateway sends the test frame in place of the
// run's last one, the operator presses 停止测试, and confirmations of test frames wait until after
// that (at the site, the stop came before the last frame's confirmation, or the capture ends
// before what followed). A handset that has had its own last frame of the run confirms nothing
// more until then either: the gateway's rotation moves on at any handset's confirmation, and one
// confirmation too many would have it send a frame the site's gateway never sent.
struct TestStop {
  size_t conversation = 0;
  size_t message = 0;  // into that conversation's fromGateway
  // Each handset's last test frame of the run, as (conversation, message into fromGateway).
  std::vector<std::pair<size_t, size_t>> lastOfEach;
};

struct ReplayPlan {
  std::vector<std::string> files;
  std::vector<std::string> applications;  // the programs that wrote the files, each once
  std::vector<watch::StationInterface> stations;
  // The site's files as the capture holds them at its start, by name in TXT/.
  std::vector<std::pair<std::string, std::string>> siteFiles;
  std::vector<CopiedBytes> copied;  // by time
  std::vector<Conversation> conversations;
  std::vector<OperatorStep> operatorSteps;  // by time
  std::vector<TestStop> testStops;
  uint64_t startNs = 0;  // the capture's time of replay time 0
  double end = 0;        // replay time of the capture's last packet
  // Every packet's replay time and capture time, in order, to tell the one from the other.
  std::vector<double> times;
  std::vector<uint64_t> timesNs;
  std::vector<std::string> notes;  // what the replay cannot play as it was
};

// The station side of `capture`, played `speed` times faster (replay_time.h).
ReplayPlan planReplay(const watch::Capture& capture, double speed);

// The capture's time of the last packet played by `replayTime`.
uint64_t captureTimeAt(const ReplayPlan& plan, double replayTime);

// The indices of the capture's packets by time; packets of the same time stay in their order.
std::vector<size_t> packetsByTime(const watch::Capture& capture);

// Whether the host accepted the operator's login, by its answer: a first line that is not 0.
bool loginAccepted(std::string_view answer);

// The names in TXT/ a replay lays out: the four start-up files and the nine tables.
bool isSiteFileName(std::string_view name);

}  // namespace txfile::sim
