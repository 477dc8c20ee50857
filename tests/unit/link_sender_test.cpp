// The transmit path: frame numbering, the sender's schedule under a manual clock, the send
// queue's limit, messages too long for a frame and the sender thread itself.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "link/frame_encoder.h"
#include "link/transmit_path.h"
#include "support/fakes.h"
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
  // Runs slot 0's sender until idle, recording when each transmission went out.
  std::vector<long long> runUntilIdle(int slot, FakePort& port) {
    std::vector<long long> at;
    const TimePoint start = clock.now();
    for (;;) {
      size_t before = port.writes().size();
      TimePoint next = transmit.serviceSender(slot);
      for (size_t i = before; i < port.writes().size(); ++i)
        at.push_back(std::chrono::duration_cast<Millis>(clock.now() - start).count());
      if (next == TimePoint::max()) return at;
      clock.set(std::chrono::duration_cast<Millis>(next.time_since_epoch()));
    }
  }

  ManualClock clock;
  testing::RecordingBoxes boxes;
  TransmitPath transmit{clock, boxes};
  FakePort port0, port1;
};

TEST_F(SenderTest, FirstQueuedFrameMatchesTheWorkedExample) {
  transmit.sendToHandset(0, message({0x51}), kHandset);
  transmit.serviceSender(0);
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
  transmit.serviceSender(0);
  clock.advance(Millis(200));
  transmit.serviceSender(0);
  ASSERT_EQ(port0.writes().size(), 2u);

  clock.advance(Millis(3));
  EXPECT_FALSE(transmit.acknowledge(0, 2, kHandset));  // the next frame's number
  EXPECT_FALSE(transmit.acknowledge(0, 1, {1, 2, 3, 4}));
  EXPECT_TRUE(transmit.acknowledge(0, 1, kHandset));
  transmit.serviceSender(0);
  ASSERT_EQ(port0.writes().size(), 3u);
  EXPECT_EQ(port0.writes()[2][3], 2);  // the next frame, 3 ms after the acknowledgement
  EXPECT_EQ(transmit.counters(0).givenUp, 0u);
  EXPECT_EQ(transmit.counters(0).retransmissions, 1u);
}

TEST_F(SenderTest, OneInFlightAnd128WaitingThenFramesAreDropped) {
  transmit.sendToHandset(0, message({0x50}), kHandset);
  transmit.serviceSender(0);
  for (int i = 0; i < 128; ++i) transmit.sendToHandset(0, message({0x51}), kHandset);
  EXPECT_EQ(transmit.queued(0), 128);
  transmit.sendToHandset(0, message({0x52}), kHandset);
  EXPECT_EQ(transmit.queued(0), 128);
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

TEST(SenderThread, SendsAtOnceStopsRetryingOnAckAndStopsPromptly) {
  SteadyClock clock;
  testing::RecordingBoxes boxes;
  FakePort port;
  TransmitPath transmit(clock, boxes);
  transmit.attachPort(0, &port, 3);
  transmit.startSender(0);
  transmit.sendToHandset(0, message({0x51}), kHandset);
  ASSERT_TRUE(port.waitForSequence(1));
  transmit.acknowledge(0, 1, kHandset);
  transmit.sendToHandset(0, message({0x52}), kHandset);
  ASSERT_TRUE(port.waitForSequence(2));
  transmit.stop();  // while a frame waits for its acknowledgement
  EXPECT_LE(transmit.counters(0).transmitted, 11u);
}

}  // namespace
}  // namespace txfile
