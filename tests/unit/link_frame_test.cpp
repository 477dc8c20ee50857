// Frame encoder and receive framer: worked examples, broken byte streams, the duplicate
// filter, acknowledgements and queries.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/message_dispatch.h"
#include "link/channel_capture.h"
#include "link/frame_encoder.h"
#include "link/frame_trace.h"
#include "link/station_framer.h"
#include "link/transmit_path.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::bytesOf;
using Bytes = std::vector<uint8_t>;

constexpr Address kHandset{0x12, 0x34, 0x56, 0x78};
constexpr Address kOther{0x0A, 0x0B, 0x0C, 0x0D};

Bytes frame(uint8_t kind, uint8_t seq, const Address& dst, const Address& src,
            const Bytes& payload = {}) {
  return testing::stationFrame(kind, seq, dst, src, payload);
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct FakePort : PortWriter {
  void write(const uint8_t* b, size_t n) override { writes.emplace_back(b, b + n); }
  std::vector<Bytes> writes;
};

struct Dispatched {
  Bytes msg;
  int slot;
  Address from;
};

struct RecordingDispatch : MessageDispatch {
  void dispatch(const uint8_t* msg, size_t n, int slot, const Address& from) override {
    got.push_back({Bytes(msg, msg + n), slot, from});
  }
  std::vector<Dispatched> got;
};

struct RecordingCapture : ChannelCapture {
  void offer(int slot, uint8_t b) override { offered.push_back({slot, b}); }
  std::vector<std::pair<int, uint8_t>> offered;
};

TEST(FrameEncoder, WorkedExamplesAndLengthLimits) {
  FrameBuffer f;
  ASSERT_EQ(encodeFrame("01051234567800000000", f), EncodeStatus::kOk);
  EXPECT_EQ(Bytes(f.data(), f.data() + f.size),
            bytesOf("FD 0D 01 05 12 34 56 78 00 00 00 00 02 24 FE"));
  ASSERT_EQ(encodeFrame("01 05 12 34 56 78 00 00 00 00", f),
            EncodeStatus::kOk);  // spaces between pairs
  EXPECT_EQ(f.size, 15u);

  ASSERT_EQ(encodeFrame(std::string(396, 'F'), f), EncodeStatus::kOk);
  EXPECT_EQ(f.size, 203u);
  EXPECT_EQ(f.bytes[1], 201);
  unsigned sum = 0xFD + 201 + 198 * 0xFF;
  EXPECT_EQ(f.bytes[200], sum >> 8);
  EXPECT_EQ(f.bytes[201], sum & 0xFF);
  EXPECT_EQ(f.bytes[202], 0xFE);

  EXPECT_EQ(encodeFrame(std::string(397, '0'), f), EncodeStatus::kOddLength);
  EXPECT_EQ(encodeFrame(std::string(398, '0'), f), EncodeStatus::kTooLong);
  EXPECT_EQ(encodeFrame("0G", f), EncodeStatus::kNotHex);
  EXPECT_EQ(f.size, 0u);
}

class FramerTest : public ::testing::Test {
 protected:
  FramerTest() {
    slots.count = 2;
    slots.port = {3, 5};
    slots.station = {1, 2};
    transmit.attachPort(0, &port0, 3);
    transmit.attachPort(1, &port1, 5);
  }
  void feed(int portNumber, const Bytes& b) { framer.receive(portNumber, b.data(), b.size()); }
  // Queues one frame on slot 0 for kHandset and sends it; returns its sequence number.
  uint8_t frameInFlight() {
    transmit.sendToHandset(0, "5112345678", kHandset);
    transmit.serviceSender(0);
    return port0.writes.back()[3];
  }
  int transmissionsAfter(Millis d) {
    clock.advance(d);
    size_t before = port0.writes.size();
    transmit.serviceSender(0);
    return static_cast<int>(port0.writes.size() - before);
  }

  SlotTable slots;
  ManualClock clock;
  testing::RecordingBoxes boxes;
  TransmitPath transmit{clock, boxes};
  FakePort port0, port1;
  RecordingDispatch dispatch;
  StationFramer framer{slots, transmit, dispatch};
};

TEST_F(FramerTest, DataFrameIsAcknowledgedAndDispatched) {
  feed(5,
       bytesOf("00 7F") + frame(0x00, 0x05, kOwnAddress, kHandset, {0x21, 0x22}) + bytesOf("FE"));
  ASSERT_EQ(dispatch.got.size(), 1u);
  EXPECT_EQ(dispatch.got[0].msg, bytesOf("21 22"));
  EXPECT_EQ(dispatch.got[0].slot, 1);
  EXPECT_EQ(dispatch.got[0].from, kHandset);
  ASSERT_EQ(port1.writes.size(), 1u);
  EXPECT_EQ(port1.writes[0], bytesOf("FD 0D 01 05 12 34 56 78 00 00 00 00 02 24 FE"));
  EXPECT_TRUE(port0.writes.empty());
  EXPECT_EQ(framer.counters(1).accepted, 1u);
  EXPECT_EQ(framer.counters(1).acksSent, 1u);

  feed(9, frame(0x00, 0x06, kOwnAddress, kHandset));  // no slot has port 9: slot 0
  ASSERT_EQ(dispatch.got.size(), 2u);
  EXPECT_EQ(dispatch.got[1].slot, 0);
  EXPECT_TRUE(dispatch.got[1].msg.empty());
  EXPECT_EQ(port0.writes.size(), 1u);
}

TEST_F(FramerTest, StartAndEndBytesInsideAFrameAreData) {
  const Address odd{0xFE, 0xFD, 0xFE, 0xFD};
  Bytes payload{0xFD, 0xFE, 0xFE, 0xFD, 0x00};
  feed(3, frame(0x00, 0xFD, kOwnAddress, odd, payload));
  ASSERT_EQ(dispatch.got.size(), 1u);
  EXPECT_EQ(dispatch.got[0].msg, payload);
  EXPECT_EQ(dispatch.got[0].from, odd);
}

TEST_F(FramerTest, BrokenFramesAreDroppedAndTheNextOneIsTaken) {
  Bytes good = frame(0x00, 0x01, kOwnAddress, kHandset, {0x42});
  Bytes badSum = good;
  badSum[badSum.size() - 2] ^= 1;
  Bytes badEnd = good;
  badEnd.back() = 0xFD;  // dropped with the frame, not taken as a new start
  Bytes shortFrame = bytesOf("FD 05 00 01 01 03 FE");  // checksum right, header incomplete
  Bytes lengthZero = bytesOf("FD 00");

  struct Case {
    const char* name;
    Bytes junk;
  } cases[] = {{"bad checksum", badSum},
               {"wrong end byte", badEnd + bytesOf("0D 01")},
               {"shorter than 15 bytes", shortFrame},
               {"length 0", lengthZero}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dispatch.got.clear();
    port0.writes.clear();
    feed(3, c.junk + good);
    ASSERT_EQ(dispatch.got.size(), 1u);
    EXPECT_EQ(dispatch.got[0].msg, bytesOf("42"));
    EXPECT_EQ(port0.writes.size(), 1u);                 // only the good frame is acknowledged
    feed(3, frame(0x00, 0x02, kOwnAddress, kHandset));  // let the filter move on
  }
  EXPECT_EQ(framer.counters(0).checksumFailures, 1u);
}

TEST_F(FramerTest, LongestFrameIsTakenAndLongerOnesNeverComplete) {
  Bytes longest = frame(0x00, 0x01, kOwnAddress, kHandset, Bytes(206, 0x33));
  ASSERT_EQ(longest.size(), 221u);
  feed(3, longest);
  ASSERT_EQ(dispatch.got.size(), 1u);
  EXPECT_EQ(dispatch.got[0].msg.size(), 206u);

  Bytes tooLong = frame(0x00, 0x02, kOwnAddress, kHandset, Bytes(207, 0x33));
  ASSERT_EQ(tooLong[1], 220);
  // The 222nd byte breaks the frame off and is dropped with it; the next FD starts anew.
  feed(3, tooLong + frame(0x00, 0x03, kOwnAddress, kHandset, {0x44}));
  ASSERT_EQ(dispatch.got.size(), 2u);
  EXPECT_EQ(dispatch.got[1].msg, bytesOf("44"));
}

TEST_F(FramerTest, RepeatsAreAcknowledgedButDispatchedOnce) {
  Bytes f = frame(0x00, 0x09, kOwnAddress, kHandset, {0x01});
  feed(3, f);
  feed(3, f);
  feed(5, f);                                               // heard by the other station too
  feed(3, frame(0x00, 0x09, kOwnAddress, kOther, {0x02}));  // same number, other handset
  EXPECT_EQ(dispatch.got.size(), 2u);
  EXPECT_EQ(port0.writes.size(), 3u);
  EXPECT_EQ(port1.writes.size(), 1u);
  EXPECT_EQ(framer.counters(0).repeats, 1u);
  EXPECT_EQ(framer.counters(1).repeats, 1u);

  for (int i = 0; i < 999; ++i) framer.housekeeping();
  feed(3, f);
  EXPECT_EQ(dispatch.got.size(), 2u);  // refreshed: ages from here again
  for (int i = 0; i < 1000; ++i) framer.housekeeping();
  feed(3, f);
  EXPECT_EQ(dispatch.got.size(), 3u);  // aged out: new again
}

TEST_F(FramerTest, FullFilterGivesEntryZeroToANewHandset) {
  for (uint8_t i = 0; i < 80; ++i) feed(3, frame(0x00, 1, kOwnAddress, {0x10, 0, 0, i}));
  EXPECT_EQ(framer.filter().entry(79).address, (Address{0x10, 0, 0, 0}));  // last free taken first
  feed(3, frame(0x00, 1, kOwnAddress, kOther));
  EXPECT_EQ(framer.filter().entry(0).address, kOther);
  // The handset that held entry 0 is forgotten: its repeat is new again.
  feed(3, frame(0x00, 1, kOwnAddress, {0x10, 0, 0, 79}));
  EXPECT_EQ(dispatch.got.size(), 82u);
}

TEST_F(FramerTest, OtherDestinationsAndKindsAreNotAcknowledged) {
  feed(3, frame(0x00, 1, kOther, kHandset, {0x01}));
  feed(3, frame(0x03, 2, kOwnAddress, kHandset));
  feed(3, frame(0x07, 3, kOwnAddress, kHandset));
  EXPECT_TRUE(dispatch.got.empty());
  EXPECT_TRUE(port0.writes.empty());
  EXPECT_EQ(framer.counters(0).otherDestination, 1u);
  EXPECT_EQ(framer.counters(0).accepted, 3u);
}

TEST_F(FramerTest, QueryIsAnsweredOnlyFromTheStationItself) {
  feed(3, frame(0x04, 0x21, kOwnAddress, kOwnAddress, {0x00}));
  ASSERT_EQ(port0.writes.size(), 1u);
  EXPECT_EQ(port0.writes[0], frame(0x05, 0x21, kOwnAddress, kOwnAddress));
  feed(3, frame(0x04, 0x22, kOwnAddress, kOwnAddress, {0x01}));
  feed(3, frame(0x04, 0x23, kOwnAddress, kHandset, {0x00}));
  feed(3, frame(0x04, 0x24, kOther, kOwnAddress, {0x00}));
  feed(3, frame(0x04, 0x25, kOwnAddress, kOwnAddress));
  EXPECT_EQ(port0.writes.size(), 1u);
  EXPECT_EQ(framer.counters(0).acksSent, 0u);
}

TEST_F(FramerTest, OnlyTheExpectedAcknowledgementReleasesTheSender) {
  const uint8_t q = frameInFlight();
  feed(5, frame(0x01, q, kOwnAddress, kHandset));  // through another station
  feed(3, frame(0x01, q, kOwnAddress, kOther));    // from another handset
  feed(3, frame(0x01, static_cast<uint8_t>(q - 1), kOwnAddress, kHandset));  // older number
  feed(3, frame(0x01, q, kOther, kHandset));                                 // not addressed to us
  EXPECT_EQ(transmissionsAfter(Millis(200)), 1);
  feed(3, frame(0x01, q, kOwnAddress, kHandset));
  EXPECT_EQ(transmissionsAfter(Millis(200)), 0);
  EXPECT_TRUE(dispatch.got.empty());
}

TEST_F(FramerTest, PartialFramesAgeOutAfter100Ticks) {
  Bytes f = frame(0x00, 1, kOwnAddress, kHandset, {0x01});
  const Bytes head(f.begin(), f.begin() + 6), tail(f.begin() + 6, f.end());
  feed(3, head);
  for (int i = 0; i < 99; ++i) framer.housekeeping();
  feed(3, tail);
  EXPECT_EQ(dispatch.got.size(), 1u);

  f = frame(0x00, 2, kOwnAddress, kHandset, {0x02});
  feed(3, Bytes(f.begin(), f.begin() + 6));
  for (int i = 0; i < 100; ++i) framer.housekeeping();
  feed(3, Bytes(f.begin() + 6, f.end()));
  EXPECT_EQ(dispatch.got.size(), 1u);

  // Slots beyond the configured stations do not age: slot 2 is never swept.
  slots.port[2] = 7;
  f = frame(0x00, 3, kOwnAddress, kHandset, {0x03});
  feed(7, Bytes(f.begin(), f.begin() + 6));
  for (int i = 0; i < 100; ++i) framer.housekeeping();
  feed(7, Bytes(f.begin() + 6, f.end()));
  EXPECT_EQ(dispatch.got.size(), 2u);
}

TEST_F(FramerTest, EveryByteIsOfferedToTheChannelCaptureFirst) {
  RecordingCapture capture;
  framer.setChannelCapture(&capture);
  feed(5, bytesOf("01 FD 00"));
  EXPECT_EQ(capture.offered,
            (std::vector<std::pair<int, uint8_t>>{{1, 0x01}, {1, 0xFD}, {1, 0x00}}));
}

TEST(FrameTrace, OneLineWithDirectionSlotPortAndBytes) {
  char line[64];
  const uint8_t bytes[] = {0xFD, 0x0D, 0x01};
  size_t n = formatTraceLine(line, sizeof line, TraceDirection::kReceived, 1, 5, bytes, 3);
  EXPECT_EQ(std::string(line, n), "txfile: trace: rx slot 1 port 5: FD 0D 01\n");
  n = formatTraceLine(line, 40, TraceDirection::kSent, 0, 3, bytes, 3);
  EXPECT_LT(n, 40u);
}

}  // namespace
}  // namespace txfile
