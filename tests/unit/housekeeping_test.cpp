// The lazy housekeeping timer: it sleeps while nothing waits to age, and every ageing still
// happens at its time (a partial frame after 1 s, a duplicate-filter entry after 10 s, a
// request slot after 50 s), driven by the manual clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/housekeeping.h"
#include "link/station_link.h"
#include "protocol/handset_protocol.h"
#include "sim/station_frame.h"
#include "support/fake_port_link.h"
#include "support/fakes.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace testing;

constexpr Address kHandset{0x12, 0x34, 0x56, 0x05};

// The gateway's ageing parts as the gateway wires them, with one station on a fake port: the
// test feeds its framer as the monitor would and fires timer 5 when it is due.
class HousekeepingTest : public ::testing::Test {
 protected:
  HousekeepingTest() {
    link.setDispatch(&protocol.dispatcher());
    stations.add({{"1COM 3", 1, 3}});
    handsets.add(5, 0);
    housekeeping.add(protocol);
    housekeeping.add(link);
    housekeeping.rearm();
  }
  // Frame 1 of a two-frame business request from handset 005, sequence number `seq`.
  void requestFrame(uint8_t seq) {
    const Bytes message{0x54, 0, 0, 2, 0, 1, 5, 2, 1, 0, 'a'};
    stations.feed(0, sim::encodeFrame({kKindData, seq, kOwnAddress, kHandset, message}));
    housekeeping.rearm();
  }
  // Moves the clock on and fires timer 5 when it would have expired meanwhile.
  void passTime(Millis d) {
    clock.advance(d);
    if (timers.isRunning(kHousekeepingTimer) && clock.now() >= housekeeping.armedFor())
      housekeeping.expired();
  }
  Millis armedIn() const {
    return std::chrono::duration_cast<Millis>(housekeeping.armedFor() - clock.now());
  }

  testing::ManualClock clock;
  FakeTimers timers;
  RecordingBoxes boxes;
  HandsetTable handsets;
  RecordingSender sender;
  FakeHost host;
  FakePowerOn powerOn;
  testing::FixedWallClock wall{std::tm{}};
  RecordingDeviceList rows;
  FakePortLink stations{boxes, clock};
  StationLink& link = stations.link;
  HandsetProtocol protocol{{handsets, sender, host, powerOn, wall, boxes, rows, clock}};
  Housekeeping housekeeping{timers, clock};
  FakePort& port = stations.port(0);
};

TEST_F(HousekeepingTest, SleepsUntilSomethingWaitsToAge) {
  EXPECT_FALSE(timers.isRunning(kHousekeepingTimer));
  EXPECT_EQ(timers.starts[kHousekeepingTimer], 0);
  passTime(Millis(60000));
  EXPECT_FALSE(timers.isRunning(kHousekeepingTimer));
}

TEST_F(HousekeepingTest, FilterEntryIsForgottenAfter10Seconds) {
  stations.feed(0, sim::encodeFrame({kKindData, 7, kOwnAddress, {0xA0, 0, 0, 1}, {0x01}}));
  housekeeping.rearm();
  ASSERT_TRUE(timers.isRunning(kHousekeepingTimer));
  EXPECT_EQ(timers.running[kHousekeepingTimer], 10000);

  passTime(Millis(9999));
  EXPECT_TRUE(link.filter().entry(79).inUse);
  passTime(Millis(1));
  EXPECT_FALSE(link.filter().entry(79).inUse);
  EXPECT_FALSE(timers.isRunning(kHousekeepingTimer));  // asleep again
}

TEST_F(HousekeepingTest, RequestSlotIsFreedAfter50SecondsAndTheFilterEntryBeforeIt) {
  requestFrame(1);
  ASSERT_TRUE(protocol.requests().slot(0).inUse);
  EXPECT_EQ(armedIn(), Millis(10000));  // the filter entry comes first

  passTime(Millis(10000));
  EXPECT_FALSE(link.filter().entry(79).inUse);
  EXPECT_TRUE(protocol.requests().slot(0).inUse);
  EXPECT_EQ(armedIn(), Millis(40000));  // then the request, 50 s after its frame

  passTime(Millis(20000));
  requestFrame(2);  // its handset's frame makes it young again (frame 1 anew)
  EXPECT_EQ(armedIn(), Millis(10000));
  passTime(Millis(10000));
  EXPECT_EQ(armedIn(), Millis(40000));
  passTime(Millis(39999));
  EXPECT_TRUE(protocol.requests().slot(0).inUse);
  passTime(Millis(1));
  EXPECT_FALSE(protocol.requests().slot(0).inUse);
  EXPECT_FALSE(timers.isRunning(kHousekeepingTimer));
}

TEST_F(HousekeepingTest, TimerThatFiresEarlyAgesNothingAndWaitsForTheRest) {
  requestFrame(1);
  clock.advance(Millis(9000));
  housekeeping.expired();  // a platform timer may fire early
  EXPECT_TRUE(link.filter().entry(79).inUse);
  EXPECT_EQ(timers.running[kHousekeepingTimer], 1000);
}

TEST_F(HousekeepingTest, PartialFrameIsDroppedAfterASecondOnItsMonitor) {
  // The partial frame is the port monitor's own deadline, not the housekeeping timer's.
  const Bytes wire = sim::encodeFrame({kKindData, 9, kOwnAddress, kHandset, {0x01}});
  StationFramer& framer = *link.framer(0);
  framer.received(wire.data(), 5, port);
  EXPECT_EQ(framer.deadline(), clock.now() + Millis(1000));
  EXPECT_FALSE(timers.isRunning(kHousekeepingTimer));
  clock.advance(Millis(999));
  framer.deadlinePassed(clock.now());
  framer.received(wire.data() + 5, 1, port);  // a byte makes the frame young again
  clock.advance(Millis(999));
  framer.deadlinePassed(clock.now());
  EXPECT_EQ(framer.counters().partialsExpired, 0u);
  clock.advance(Millis(1));
  framer.deadlinePassed(clock.now());
  EXPECT_EQ(framer.counters().partialsExpired, 1u);
  EXPECT_EQ(framer.deadline(), TimePoint::max());
  // The rest of the frame is now noise: nothing is acknowledged or handed on.
  framer.received(wire.data() + 6, wire.size() - 6, port);
  link.deliverFrames();
  EXPECT_TRUE(port.writes().empty());
}

}  // namespace
}  // namespace txfile
