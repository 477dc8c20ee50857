// Bad radio and bad files: random frames, noise and reply files through the real framer,
// dispatcher, request queue and pager. Nothing may crash, overrun or hang (the sanitizer
// build runs this too), and every message handed to the transmit path must be well-formed.

#include <gtest/gtest.h>

#include <random>

#include "common/clock.h"
#include "common/hex_text.h"
#include "common/wall_clock.h"
#include "link/station_link.h"
#include "protocol/handset_protocol.h"
#include "sim/station_frame.h"
#include "support/fake_port_link.h"
#include "support/fakes.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::FakeHost;
using testing::FakePowerOn;
using testing::RecordingBoxes;
using testing::RecordingDeviceList;
using testing::RecordingSender;

TEST(Robustness, RandomFramesNoiseAndRepliesNeverBreakTheGateway) {
  RecordingBoxes boxes;
  testing::ManualClock clock;
  testing::FixedWallClock wall(std::tm{});
  HandsetTable handsets;
  RecordingSender sender;
  FakeHost host;
  FakePowerOn info;
  RecordingDeviceList devices;
  HandsetProtocol protocol({handsets, sender, host, info, wall, boxes, devices, clock});
  for (uint8_t h = 1; h <= 6; ++h) handsets.add(h, h % 2);
  // Two stations on fake ports: the test reads for their monitors.
  testing::FakePortLink stations(boxes, clock);
  StationLink& link = stations.link;
  link.setDispatch(&protocol.dispatcher());
  stations.add({{"xCOM 3", 1, 3}, {"xCOM 4", 2, 4}});

  const uint8_t kTypes[] = {0x50, 0x54, 0x54, 0x54, 0x57, 0x59, 0x5B,
                            0x5D, 0x5E, 0xD2, 0xD6, 0x00, 0xFF};
  std::mt19937 rng(20261216);
  auto byte = [&] { return static_cast<uint8_t>(rng()); };

  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> payload(rng() % 207);
    for (auto& b : payload) b = byte();
    if (!payload.empty()) payload[0] = kTypes[rng() % std::size(kTypes)];
    if (payload.size() > 6) payload[6] = static_cast<uint8_t>(rng() % 8);  // mostly registered
    if (payload.size() > 5 && rng() % 2) {  // small frame totals and numbers, so requests complete
      payload[2] = 0;
      payload[3] = static_cast<uint8_t>(1 + rng() % 3);
      payload[4] = 0;
      payload[5] = static_cast<uint8_t>(1 + rng() % 3);
    }
    Address from{0xA0, 0, 0, static_cast<uint8_t>(rng() % 8)};
    std::vector<uint8_t> wire = sim::encodeFrame({kKindData, byte(), kOwnAddress, from, payload});
    if (rng() % 10 == 0)
      wire[rng() % wire.size()] ^= static_cast<uint8_t>(1 + rng() % 255);  // radio noise
    if (rng() % 10 == 0) wire.resize(rng() % wire.size());                 // cut short
    for (int i = static_cast<int>(rng() % 4); i > 0; --i)
      wire.insert(wire.begin(), byte());  // garbage before
    const int station = static_cast<int>(rng() % 2);
    stations.feed(station, wire);

    if (rng() % 50 == 0) {
      clock.advance(Millis(rng() % 1500));
      for (int k : {0, 1}) link.framer(k)->deadlinePassed(clock.now());
      link.age(clock.now());
    }
    if (rng() % 100 == 0) protocol.age(clock.now());
    if (host.busy && rng() % 5 == 0) {
      std::string text;
      for (int i = static_cast<int>(rng() % 300); i > 0; --i) {
        uint8_t b = byte();
        text.push_back(b == 0 ? '\n' : static_cast<char>(b));
      }
      host.busy = false;
      protocol.replyArrived(static_cast<int>(rng() % 2), HostReplyFile::parse(text));
      protocol.queueStep();
    }
  }

  ASSERT_FALSE(sender.sent.empty());
  for (const auto& m : sender.sent) {
    ASSERT_LT(m.slot, kStationSlots);
    ASSERT_EQ(m.text.size() % 2, 0u) << m.text;
    ASSERT_LE(m.text.size(), 8u + 2 * 188) << "a message the encoder would refuse";
    std::vector<uint8_t> bytes(m.text.size() / 2);
    ASSERT_EQ(parseHex(m.text, bytes), static_cast<long>(bytes.size())) << m.text;
  }
}

}  // namespace
}  // namespace txfile
