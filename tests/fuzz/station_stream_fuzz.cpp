// Fuzz target: what up to eight base stations deliver, through the real framers, the frame
// queue, the duplicate filter, the dispatcher, the handset table, the request slots, the
// reply cache and paging, and out through the transmit path to fake ports, with a fake host
// and a manual clock. The input is a script of steps:
//
//   0x00-0x1F n b1..bn     station (low 3 bits) receives the n bytes; with bit 3 set the
//                          user-interface thread does not take the queued frames yet
//   0x20-0x3F k            k times 10 ms pass, or k seconds with bit 3 set; what falls due
//                          meanwhile happens in time order (partial frames and senders on
//                          the monitors, the housekeeping timer's ageing)
//   0x40-0x5F n b1..bn     the host answers the request it holds with this n-byte reply file
//   0x60-0x7F              the host lets its 20 seconds run out
//   0x80-0xFF a q n b1..bn station (low 3 bits) receives a well-made frame of kind 00, 01,
//                          04 or 03 (bits 3-4) for us from handset address A0 00 00 a with
//                          sequence number q and the n payload bytes
//
// Afterwards everything written to a port must be a well-formed frame, and every message
// the protocol sent and every request file it handed over must fit where it goes. The line's
// capture must have seen every byte read, in order, but the partial frame still held, with no
// packet in a frame's shape that the framer could not have taken as one, and every byte
// written.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/hex_text.h"
#include "common/wall_clock.h"
#include "fuzz/fuzz_check.h"
#include "host/host_reply_file.h"
#include "link/link_capture.h"
#include "link/station_frame.h"
#include "link/station_link.h"
#include "protocol/handset_protocol.h"
#include "protocol/order_form.h"
#include "sim/station_frame.h"
#include "support/fake_port_link.h"
#include "support/fakes.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using fuzzing::InputCursor;

constexpr int kStations = kStationSlots;
// Far more than anything can fall due within one wait (11 transmissions of each of the 128
// frames a station queues, ageing): more would mean something falls due again and again
// without time passing, which is a spinning monitor or timer.
constexpr int kMaxStepsPerWait = 100000;
constexpr std::array<uint8_t, 4> kScriptKinds{kKindData, kKindAck, kKindQuery, kKindIgnored};

// The handset protocol's messages are checked on their way into the real transmit path.
class CheckedSender final : public HandsetSender {
 public:
  explicit CheckedSender(HandsetSender& next) : next_(next) {}
  void sendToHandset(int slot, std::span<const uint8_t> message, const Address& to) override {
    FUZZ_CHECK(slot >= 0 && slot < kStations);
    FUZZ_CHECK(!message.empty() && message.size() <= kMaxSentPayload);
    if (std::getenv("TXFILE_FUZZ_TRACE"))
      std::fprintf(stderr, "sent on %d: %s\n", slot, toSpacedHex(message).c_str());
    next_.sendToHandset(slot, message, to);
  }

 private:
  HandsetSender& next_;
};

void checkFrame(const testing::Bytes& f) {
  FUZZ_CHECK(f.size() >= kMinFrameSize && f.size() <= kMaxSentFrameSize);
  FUZZ_CHECK(f.front() == kFrameStart && f.back() == kFrameEnd);
  FUZZ_CHECK(size_t{f[1]} + 2 == f.size());
  unsigned sum = 0;
  for (size_t i = 0; i + 3 < f.size(); ++i) sum += f[i];
  FUZZ_CHECK(unsigned{f[f.size() - 3]} == (sum >> 8) && unsigned{f[f.size() - 2]} == (sum & 0xFF));
}

// What the capture of each station's line sees.
class LineRecorder final : public LinkCapture {
 public:
  void lineBytes(int slot, TraceDirection d, uint64_t, const uint8_t* b, size_t n) override {
    FUZZ_CHECK(slot >= 0 && slot < kStations && n > 0);
    const bool frameShaped =
        n >= 3 && b[0] == kFrameStart && b[1] + 2u == n && b[n - 1] == kFrameEnd;
    if (d == TraceDirection::kReceived) FUZZ_CHECK(!frameShaped || n <= kMaxReceivedFrameSize);
    auto& to = d == TraceDirection::kReceived ? read[static_cast<size_t>(slot)]
                                              : written[static_cast<size_t>(slot)];
    to.insert(to.end(), b, b + n);
  }
  void portEvent(int, uint64_t, std::string_view) override {}
  void published() override {}
  std::array<testing::Bytes, kStations> read, written;
};

std::tm aMoment() {
  std::tm t{};
  t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 12, t.tm_min = 34, t.tm_sec = 56;
  return t;
}

class ReceivePath {
 public:
  ReceivePath()
      : wall_(aMoment()),
        sender_(link_.transmit()),
        protocol_({handsets_, sender_, host_, powerOn_, wall_, boxes_, devices_, clock_}) {
    link_.setDispatch(&protocol_.dispatcher());
    link_.setLineCapture(&line_);
    // Stations 0-7 on fake ports 1-8: their low bytes differ, so each station keeps its own
    // slot.
    for (int k = 0; k < kStations; ++k) stations_.add({{"station", k, 1 + k}});
    // Handsets 001-010; the list's digit d binds a handset to station number d - 1.
    handsets_.loadListText(
        "001 1\r\n002 2\r\n003 3\r\n004 4\r\n005 5\r\n"
        "006 6\r\n007 7\r\n008 8\r\n009 1\r\n010 2\r\n",
        link_.slots());
    powerOn_.hotelName.fill(' ');
  }

  void run(InputCursor& in) {
    while (!in.done()) {
      const uint8_t step = in.byte();
      const int station = step & 7;
      switch (step >> 5) {
        case 0: {
          const auto bytes = in.bytes(in.byte());
          given_[static_cast<size_t>(station)].insert(given_[static_cast<size_t>(station)].end(),
                                                      bytes.begin(), bytes.end());
          stations_.received(station, bytes);
          if (!(step & 0x08)) link_.deliverFrames();
          break;
        }
        case 1:
          wait(step & 0x08 ? Millis(1000) * in.byte() : Millis(10) * in.byte());
          break;
        case 2: {
          const auto bytes = in.bytes(in.byte());
          if (host_.busy) {
            host_.busy = false;
            protocol_.replyArrived(host_.handed.back().slot,
                                   HostReplyFile::parse(std::string(bytes.begin(), bytes.end())));
            protocol_.queueStep();
          }
          break;
        }
        case 3:
          if (host_.busy) {
            host_.busy = false;
            protocol_.queueStep();
          }
          break;
        default: {
          const Address from{0xA0, 0, 0, in.byte()};
          const uint8_t sequence = in.byte();
          const auto payload = in.bytes(in.byte());
          const testing::Bytes frame =
              sim::encodeFrame({kScriptKinds[(step >> 3) & 3], sequence, kOwnAddress, from,
                                testing::Bytes(payload.begin(), payload.end())});
          given_[static_cast<size_t>(station)].insert(given_[static_cast<size_t>(station)].end(),
                                                      frame.begin(), frame.end());
          stations_.feed(station, frame);
          break;
        }
      }
      serviceSenders();
    }
    link_.deliverFrames();
  }

  void check() const {
    for (int k = 0; k < kStations; ++k) {
      testing::Bytes written;
      for (const testing::Bytes& f : stations_.port(k).writes()) {
        checkFrame(f);
        written.insert(written.end(), f.begin(), f.end());
      }
      const auto slot = static_cast<size_t>(k);
      FUZZ_CHECK(line_.written[slot] == written);
      // Read: all of it, but a partial frame still held.
      const testing::Bytes& read = line_.read[slot];
      const testing::Bytes& given = given_[slot];
      FUZZ_CHECK(read.size() <= given.size() &&
                 std::equal(read.begin(), read.end(), given.begin()));
      const size_t held = given.size() - read.size();
      FUZZ_CHECK(held == 0 || (held <= kMaxReceivedFrameSize && given[read.size()] == kFrameStart));
    }
    for (const std::string& text : boxes_.texts())
      FUZZ_CHECK(text.find("超过限制") == std::string::npos);
    for (const auto& handed : host_.handed) {
      FUZZ_CHECK(handed.slot >= 0 && handed.slot < kStations);
      FUZZ_CHECK(handed.file.size() <= std::max(kRequestDataSize, OrderForm::kCapacity));
    }
    for (const auto& [slot, handset] : host_.notices) FUZZ_CHECK(slot >= 0 && slot < kStations);
  }

  // With TXFILE_FUZZ_TRACE set, what an input did, for whoever writes seeds.
  void trace() const {
    if (!std::getenv("TXFILE_FUZZ_TRACE")) return;
    for (int k = 0; k < kStations; ++k) {
      for (const testing::Bytes& f : stations_.port(k).writes())
        std::fprintf(stderr, "port %d: %s\n", k, toSpacedHex(f).c_str());
    }
    for (const auto& handed : host_.handed)
      std::fprintf(stderr, "host, exchange %d: %s\n", handed.slot + 1, handed.file.c_str());
    for (const auto& [slot, handset] : host_.notices)
      std::fprintf(stderr, "power-on notice, exchange %d: %03d\n", slot + 1, handset);
    for (const auto& [handset, on, name] : devices_.states)
      std::fprintf(stderr, "device %03d: %s %s\n", handset, on ? "on" : "off", name.c_str());
    for (const std::string& text : boxes_.texts()) std::fprintf(stderr, "box: %s\n", text.c_str());
  }

 private:
  // Time passes as the monitors and the housekeeping timer see it: each wakes when its
  // earliest deadline comes, the request slots age before the duplicate filter.
  void wait(Millis d) {
    const TimePoint until = clock_.now() + d;
    for (int steps = 0;; ++steps) {
      FUZZ_CHECK(steps < kMaxStepsPerWait);
      TimePoint next = std::min(protocol_.nextAgeing(), link_.nextAgeing());
      for (int k = 0; k < kStations; ++k)
        next = std::min({next, link_.framer(k)->deadline(), nextSend_[k]});
      if (next > until) break;
      if (next > clock_.now()) clock_.advance(std::chrono::ceil<Millis>(next - clock_.now()));
      const TimePoint now = clock_.now();
      if (protocol_.nextAgeing() <= now) protocol_.age(now);
      if (link_.nextAgeing() <= now) link_.age(now);
      for (int k = 0; k < kStations; ++k) {
        StationFramer& framer = *link_.framer(k);
        if (framer.deadline() <= now) framer.deadlinePassed(now);
        if (nextSend_[k] <= now)
          nextSend_[k] = link_.transmit().serviceSender(k, stations_.port(k));
      }
    }
    if (until > clock_.now()) clock_.advance(std::chrono::ceil<Millis>(until - clock_.now()));
  }

  // Every wake-up of a monitor runs its sender: a frame queued, an acknowledgement read.
  void serviceSenders() {
    for (int k = 0; k < kStations; ++k)
      nextSend_[k] = link_.transmit().serviceSender(k, stations_.port(k));
  }

  testing::ManualClock clock_;
  LineRecorder line_;
  std::array<testing::Bytes, kStations> given_;  // every byte each station's port read
  testing::FixedWallClock wall_;
  testing::RecordingBoxes boxes_;
  testing::FakePortLink stations_{boxes_, clock_};
  StationLink& link_ = stations_.link;
  CheckedSender sender_;
  HandsetTable handsets_;
  testing::FakeHost host_;
  testing::FakePowerOn powerOn_;
  testing::RecordingDeviceList devices_;
  HandsetProtocol protocol_;
  std::array<TimePoint, kStations> nextSend_{};
};

}  // namespace
}  // namespace txfile

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  txfile::ReceivePath path;
  txfile::fuzzing::InputCursor in(data, size);
  path.run(in);
  path.check();
  path.trace();
  return 0;
}
