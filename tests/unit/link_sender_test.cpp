// The transmit path: frame numbering, the sender's schedule under a manual clock, the send
// queue's limit, messages too long for a frame and the sender thread itself.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "link/frame_encoder.h"
#include "link/link_box_texts.h"
#include "link/transmit_path.h"
#include "support/fakes.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::bytesOf;
using Bytes = std::vector<uint8_t>;

constexpr Address kHandset{0x12, 0x34, 0x56, 0x78};

using testing::FakePort;

// A handset message of the given type and bytes.
Bytes message(std::initializer_list<uint8_t> bytes) {
  return Bytes(bytes);
}

class SenderTest : public ::testing::Test {
 protected:
  SenderTest() {
    transmit.attachPort(0, &port0, 3);
    transmit.attachPort(1, &port1, 4);
  }
  // Runs slot 0's sender until idle, recording when each transmission went out; a sender
  // that never falls idle fails the test instead of holding it.
  std::vector<long long> runUntilIdle(int slot, FakePort& port) {
    std::vector<long long> at;
    const TimePoint start = clock.now();
    for (int round = 0; round < 10000; ++round) {
      size_t before = port.writes().size();
      TimePoint next = transmit.serviceSender(slot, port);
      for (size_t i = before; i < port.writes().size(); ++i)
        at.push_back(std::chrono::duration_cast<Millis>(clock.now() - start).count());
      if (next == TimePoint::max()) return at;
      clock.set(std::chrono::duration_cast<Millis>(next.time_since_epoch()));
    }
    ADD_FAILURE() << "the sender never fell idle";
    return at;
  }

  testing::ManualClock clock;
  testing::RecordingBoxes boxes;
  TransmitPath transmit{clock, boxes};
  FakePort port0, port1;
};

TEST_F(SenderTest, FirstQueuedFrameMatchesTheWorkedExample) {
  transmit.sendToHandset(0, message({0x51}), kHandset);
  transmit.serviceSender(0, port0);
  ASSERT_EQ(port0.writes().size(), 1u);
  EXPECT_EQ(port0.writes()[0], bytesOf("FD 0E 00 01 12 34 56 78 00 00 00 00 51 02 71 FE"));
}

TEST_F(SenderTest, SequenceNumbersSkip255AndAreSharedByAllStations) {
  transmit.sendToHandset(0, message({0x51}), kHandset);  // 1
  transmit.sendToHandset(1, message({0x51}), kHandset);  // 2
  for (int i = 3; i < 254; ++i) transmit.advanceSequence();
  transmit.sendToHandset(1, message({0x52}), kHandset);  // 254
  transmit.sendToHandset(1, message({0x53}), kHandset);  // 0
  EXPECT_EQ(transmit.advanceSequence(), 1);
  runUntilIdle(0, port0);
  runUntilIdle(1, port1);
  EXPECT_EQ(port0.writes().front()[3], 1);
  std::vector<uint8_t> firsts;
  for (const Bytes& w : port1.writes())
    if (firsts.empty() || firsts.back() != w[3]) firsts.push_back(w[3]);
  EXPECT_EQ(firsts, (std::vector<uint8_t>{2, 254, 0}));
}

TEST_F(SenderTest, SilentHandsetGets11Transmissions200MsApart) {
  transmit.sendToHandset(0, message({0x51}), kHandset);
  transmit.sendToHandset(0, message({0x52}), kHandset);
  std::vector<long long> at = runUntilIdle(0, port0);
  std::vector<long long> expected;
  for (int i = 0; i < 11; ++i) expected.push_back(200 * i);
  for (int i = 0; i < 11; ++i) expected.push_back(2005 + 200 * i);  // next frame after one tick
  EXPECT_EQ(at, expected);
  SenderCounters c = transmit.counters(0);
  EXPECT_EQ(c.transmitted, 22u);
  EXPECT_EQ(c.retransmissions, 20u);
  EXPECT_EQ(c.givenUp, 2u);
}

TEST_F(SenderTest, MatchingAcknowledgementEndsRetriesAndTheNextFrameGoesAtOnce) {
  transmit.sendToHandset(0, message({0x51}), kHandset);
  transmit.sendToHandset(0, message({0x52}), kHandset);
  transmit.serviceSender(0, port0);
  clock.advance(Millis(200));
  transmit.serviceSender(0, port0);
  ASSERT_EQ(port0.writes().size(), 2u);

  clock.advance(Millis(3));
  EXPECT_FALSE(transmit.acknowledge(0, 2, kHandset));  // the next frame's number
  EXPECT_FALSE(transmit.acknowledge(0, 1, {1, 2, 3, 4}));
  EXPECT_TRUE(transmit.acknowledge(0, 1, kHandset));
  transmit.serviceSender(0, port0);
  ASSERT_EQ(port0.writes().size(), 3u);
  EXPECT_EQ(port0.writes()[2][3], 2);  // the next frame, 3 ms after the acknowledgement
  EXPECT_EQ(transmit.counters(0).givenUp, 0u);
  EXPECT_EQ(transmit.counters(0).retransmissions, 1u);
}

TEST_F(SenderTest, OneInFlightAnd128WaitingThenFramesAreDropped) {
  transmit.sendToHandset(0, message({0x50}), kHandset);
  transmit.serviceSender(0, port0);
  for (int i = 0; i < 128; ++i) transmit.sendToHandset(0, message({0x51}), kHandset);
  EXPECT_EQ(transmit.counters(0).queueFullDrops, 0u);  // all 128 wait
  transmit.sendToHandset(0, message({0x52}), kHandset);
  EXPECT_EQ(transmit.counters(0).queueFullDrops, 1u);
  EXPECT_TRUE(boxes.texts().empty());

  // The waiting ones go out later in order, each up to 11 times.
  runUntilIdle(0, port0);
  EXPECT_EQ(port0.writes().size(), 129u * 11);
  for (int i = 0; i < 129; ++i) EXPECT_EQ(port0.writes()[static_cast<size_t>(i) * 11][3], i + 1);
}

TEST_F(SenderTest, MessageLongerThanAFrameHoldsShowsItsBoxAndQueuesNothing) {
  struct Case {
    size_t bytes;
    bool refused;
  } cases[] = {{188, false}, {189, true}, {5000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    boxes.clear();
    const size_t before = port0.writes().size();
    transmit.sendToHandset(0, Bytes(c.bytes, 0x77), kHandset);
    runUntilIdle(0, port0);
    const std::vector<Bytes> writes = port0.writes();
    if (c.refused) {
      EXPECT_EQ(boxes.texts(), std::vector<std::string>{std::string(kTooLongText)});
      EXPECT_EQ(writes.size(), before);
    } else {
      EXPECT_TRUE(boxes.texts().empty());
      ASSERT_GT(writes.size(), before);
      EXPECT_EQ(writes[before].size(), 203u);
      EXPECT_EQ(writes[before][1], 201);
    }
  }
}

TEST_F(SenderTest, QueueingWakesTheMonitorOnlyWhenTheSenderIsIdle) {
  transmit.sendToHandset(0, message({0x51}), kHandset);
  EXPECT_EQ(port0.wakes(), 1);
  transmit.serviceSender(0, port0);
  // In flight: the monitor that reads the acknowledgement sends the next one itself.
  transmit.sendToHandset(0, message({0x52}), kHandset);
  EXPECT_EQ(port0.wakes(), 1);
  EXPECT_TRUE(transmit.acknowledge(0, 1, kHandset));
  transmit.serviceSender(0, port0);
  EXPECT_EQ(port0.writes().back()[3], 2);
}

// Two frames in a row to one handset never carry the same number, whatever went to other
// handsets in between: the handset would drop the second as a repeat of the first.
TEST_F(SenderTest, FramesToOneHandsetNeverRepeatTheirPreviousNumber) {
  const Address other{0x0A, 0x0B, 0x0C, 0x0D};
  struct Case {
    int between;                    // frames numbered for another handset in between
    std::vector<uint8_t> expected;  // the numbers of the two frames to kHandset
  } cases[] = {
      {0, {1, 2}},
      {253, {1, 0}},        // the others take 2 .. 254
      {254, {1, 2}},        // the others take 2 .. 254 and 0; 1 would repeat and is skipped
      {254 + 255, {1, 2}},  // the same a whole round later
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.between);
    TransmitPath path(clock, boxes);
    std::vector<uint8_t> got{path.numberFor(kHandset)};
    for (int i = 0; i < c.between; ++i) path.numberFor(other);
    got.push_back(path.numberFor(kHandset));
    EXPECT_EQ(got, c.expected);
  }
  // Other handsets keep the shared numbering; only the repeating number is skipped.
  TransmitPath path(clock, boxes);
  path.numberFor(kHandset);                             // 1
  for (int i = 0; i < 254; ++i) path.numberFor(other);  // 2 .. 254, 0
  EXPECT_EQ(path.numberFor(kHandset), 2);               // 1 skipped
  EXPECT_EQ(path.numberFor(other), 3);
}

}  // namespace
}  // namespace txfile
