// Bad radio and bad files: random frames, noise and reply files through the real framer,
// dispatcher, request queue and pager. Nothing may crash, overrun or hang (the sanitizer
// build runs this too), and every message handed to the transmit path must be well-formed.

#include <gtest/gtest.h>

#include <random>

#include "common/clock.h"
#include "common/hex_text.h"
#include "common/wall_clock.h"
#include "link/slot_table.h"
#include "link/station_framer.h"
#include "link/transmit_path.h"
#include "protocol/handset_protocol.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::RecordingBoxes;
using testing::RecordingSender;
using testing::TempDir;
using testing::writeFile;

class FakeHost : public HostRequests {
 public:
  bool hostBusy() const override { return busy; }
  void handToHost(int, std::span<const uint8_t> file) override {
    busy = true;
    lastFile.assign(file.begin(), file.end());
  }
  void writePowerOnNotice(int, uint8_t) override {}
  bool busy = false;
  std::vector<uint8_t> lastFile;
};

class FixedInfo : public PowerOnInfo {
 public:
  std::array<uint8_t, 20> hotelNameField() override {
    std::array<uint8_t, 20> f;
    f.fill(' ');
    return f;
  }
  std::string versionStamp() override { return "20100211130300"; }
};

class NullDeviceList : public DeviceListView {
 public:
  void appendHandsetRow(int, uint8_t) override {}
  void setHandsetState(uint8_t, bool, const std::string&) override {}
};

TEST(Robustness, RandomFramesNoiseAndRepliesNeverBreakTheGateway) {
  TempDir dir;
  RecordingBoxes boxes;
  ManualClock clock;
  FixedWallClock wall(std::tm{});
  SlotTable slots;
  slots.count = 2;
  slots.port = {3, 4};
  slots.station = {1, 2};
  HandsetTable handsets;
  RecordingSender sender;
  FakeHost host;
  FixedInfo info;
  NullDeviceList devices;
  HandsetProtocol protocol({handsets, sender, host, info, wall, boxes, devices});
  for (uint8_t h = 1; h <= 6; ++h) handsets.add(h, h % 2);
  TransmitPath transmit(clock, boxes);  // no ports attached: acknowledgements go nowhere
  StationFramer framer(slots, transmit, protocol);

  const uint8_t kTypes[] = {0x50, 0x54, 0x54, 0x54, 0x57, 0x59, 0x5B,
                            0x5D, 0x5E, 0xD2, 0xD6, 0x00, 0xFF};
  std::mt19937 rng(20261216);
  auto byte = [&] { return static_cast<uint8_t>(rng()); };
  const std::string reply = dir.path() + "R1.txt";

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
    std::vector<uint8_t> wire = testing::stationFrame(0x00, byte(), kOwnAddress, from, payload);
    if (rng() % 10 == 0)
      wire[rng() % wire.size()] ^= static_cast<uint8_t>(1 + rng() % 255);  // radio noise
    if (rng() % 10 == 0) wire.resize(rng() % wire.size());                 // cut short
    for (int i = static_cast<int>(rng() % 4); i > 0; --i)
      wire.insert(wire.begin(), byte());  // garbage before
    framer.receive(rng() % 2 ? 3 : 4, wire.data(), wire.size());

    if (rng() % 50 == 0) framer.housekeeping();
    if (rng() % 100 == 0) protocol.housekeepingTick();
    if (host.busy && rng() % 5 == 0) {
      std::string text;
      for (int i = static_cast<int>(rng() % 300); i > 0; --i) {
        uint8_t b = byte();
        text.push_back(b == 0 ? '\n' : static_cast<char>(b));
      }
      writeFile(reply, text);
      host.busy = false;
      protocol.sendHostReply(static_cast<int>(rng() % 2), reply);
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
