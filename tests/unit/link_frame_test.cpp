// Frame encoder and the receive side of the station link: worked examples, broken byte
// streams, acknowledgements written by the port's own monitor, the frame queue, the duplicate
// filter and queries.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "link/channel_capture.h"
#include "link/frame_encoder.h"
#include "link/frame_trace.h"
#include "link/link_capture.h"
#include "link/station_link.h"
#include "sim/station_frame.h"
#include "support/fake_port_link.h"
#include "support/fakes.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::bytesOf;
using Bytes = std::vector<uint8_t>;

constexpr Address kHandset{0x12, 0x34, 0x56, 0x78};
constexpr Address kOther{0x0A, 0x0B, 0x0C, 0x0D};

// Built by the simulated stations' encoder, independently of the gateway's.
Bytes frame(uint8_t kind, uint8_t seq, const Address& dst, const Address& src,
            const Bytes& payload = {}) {
  return sim::encodeFrame({kind, seq, dst, src, payload});
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using testing::RecordingDispatch;

struct Captured {
  int slot;
  Bytes bytes;
  uint32_t tag;
  bool operator==(const Captured&) const = default;
};

struct RecordingCapture : ChannelCapture {
  void captured(int slot, std::span<const uint8_t> bytes, uint32_t tag) override {
    got.push_back({slot, Bytes(bytes.begin(), bytes.end()), tag});
  }
  std::vector<Captured> got;
};

TEST(FrameEncoder, WorkedExamplesAndLengthLimits) {
  FrameBuffer f;
  ASSERT_TRUE(encodeFrame(FrameFields{kKindAck, 0x05, kHandset, kOwnAddress, {}}, f));
  EXPECT_EQ(Bytes(f.data(), f.data() + f.size),
            bytesOf("FD 0D 01 05 12 34 56 78 00 00 00 00 02 24 FE"));
  const Bytes message{0x51};
  ASSERT_TRUE(encodeFrame(FrameFields{kKindData, 0x01, kHandset, kOwnAddress, message}, f));
  EXPECT_EQ(Bytes(f.data(), f.data() + f.size),
            bytesOf("FD 0E 00 01 12 34 56 78 00 00 00 00 51 02 71 FE"));

  const Bytes longest(188, 0xFF);
  ASSERT_TRUE(encodeFrame(
      FrameFields{0xFF, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}, longest}, f));
  EXPECT_EQ(f.size, 203u);
  EXPECT_EQ(f.bytes[1], 201);
  unsigned sum = 0xFD + 201 + 198 * 0xFF;
  EXPECT_EQ(f.bytes[200], sum >> 8);
  EXPECT_EQ(f.bytes[201], sum & 0xFF);
  EXPECT_EQ(f.bytes[202], 0xFE);

  const Bytes tooLong(189, 0);
  EXPECT_FALSE(encodeFrame(FrameFields{kKindData, 1, kHandset, kOwnAddress, tooLong}, f));
  EXPECT_EQ(f.size, 0u);
}

// The link's receive side without devices: the test feeds the framers as their monitors would
// and delivers the queued frames as the user-interface thread would.
class FramerTest : public ::testing::Test {
 protected:
  FramerTest() {
    link.setDispatch(&dispatch);
    stations.add({{"1COM 3", 1, 3}, {"2COM 5", 2, 5}, {"3COM 259", 3, 259}});
  }
  // The monitor of station `station` reads `b`; then the user-interface thread delivers.
  void feed(int station, const Bytes& b) { stations.feed(station, b); }
  void received(int station, const Bytes& b) { stations.received(station, b); }
  std::vector<Bytes> acks(int station) { return stations.port(station).writes(); }
  // What the link has counted for the station, the framer's counts among them.
  StationCounters counters(int station) { return link.counters(station); }
  // Queues one frame on slot 0 for kHandset and sends it; returns its sequence number.
  uint8_t frameInFlight() {
    link.transmit().sendToHandset(0, Bytes{0x51}, kHandset);
    link.transmit().serviceSender(0, stations.port(0));
    return stations.port(0).writes().back()[3];
  }
  int transmissionsAfter(Millis d) {
    clock.advance(d);
    size_t before = stations.port(0).writes().size();
    link.transmit().serviceSender(0, stations.port(0));
    return static_cast<int>(stations.port(0).writes().size() - before);
  }

  testing::ManualClock clock;
  testing::RecordingBoxes boxes;
  int wakes = 0;
  testing::FakePortLink stations{boxes, clock, [this] { ++wakes; }};
  StationLink& link = stations.link;
  RecordingDispatch dispatch;
};

TEST_F(FramerTest, DataFrameIsAcknowledgedOnItsOwnPortAndDispatched) {
  received(
      1, bytesOf("00 7F") + frame(0x00, 0x05, kOwnAddress, kHandset, {0x21, 0x22}) + bytesOf("FE"));
  // Acknowledged by the monitor before the user-interface thread has seen the frame.
  EXPECT_EQ(acks(1), std::vector<Bytes>{bytesOf("FD 0D 01 05 12 34 56 78 00 00 00 00 02 24 FE")});
  EXPECT_TRUE(dispatch.got.empty());
  EXPECT_EQ(wakes, 1);
  link.deliverFrames();
  ASSERT_EQ(dispatch.got.size(), 1u);
  EXPECT_EQ(dispatch.got[0].message, bytesOf("21 22"));
  EXPECT_EQ(dispatch.got[0].slot, 1);
  EXPECT_EQ(dispatch.got[0].from, kHandset);
  EXPECT_TRUE(acks(0).empty());
  EXPECT_EQ(counters(1).framesReceived, 1u);
  EXPECT_EQ(counters(1).acksSent, 1u);

  // Port 259 has the low byte of port 3: its frames count for slot 0, and are acknowledged on
  // the port that heard them.
  feed(2, frame(0x00, 0x06, kOwnAddress, kHandset));
  ASSERT_EQ(dispatch.got.size(), 2u);
  EXPECT_EQ(dispatch.got[1].slot, 0);
  EXPECT_TRUE(dispatch.got[1].message.empty());
  EXPECT_EQ(acks(2).size(), 1u);
  EXPECT_TRUE(acks(0).empty());
}

TEST_F(FramerTest, FramesOfSeveralPortsAreDeliveredInArrivalOrder) {
  received(0, frame(0x00, 1, kOwnAddress, kHandset, {0x01}));
  received(1, frame(0x00, 1, kOwnAddress, kOther, {0x02}));
  received(0, frame(0x00, 2, kOwnAddress, kHandset, {0x03}));
  EXPECT_EQ(wakes, 1);  // the queue was empty only before the first
  link.deliverFrames();
  ASSERT_EQ(dispatch.got.size(), 3u);
  EXPECT_EQ(dispatch.got[0].message, bytesOf("01"));
  EXPECT_EQ(dispatch.got[1].message, bytesOf("02"));
  EXPECT_EQ(dispatch.got[2].message, bytesOf("03"));
}

TEST_F(FramerTest, FrameThatFindsTheQueueFullIsNotAcknowledged) {
  // Nobody delivers: the user-interface thread is busy.
  for (size_t i = 0; i < FrameQueue::kEntries; ++i)
    received(0, frame(0x00, static_cast<uint8_t>(i), kOwnAddress,
                      {0x10, 0, 0, static_cast<uint8_t>(i)}));
  EXPECT_EQ(acks(0).size(), FrameQueue::kEntries);
  const Bytes last = frame(0x00, 7, kOwnAddress, kHandset, {0x77});
  received(0, last);
  EXPECT_EQ(acks(0).size(), FrameQueue::kEntries);  // the handset will send it again
  EXPECT_EQ(counters(0).queueFull, 1u);
  EXPECT_EQ(link.frames().fullDrops(), 1u);

  // A port's failure still gets through: its box must not be lost behind the frames.
  link.framer(0)->portFailed(PortOperation::kRead, EIO);
  EXPECT_EQ(link.frames().waiting(), FrameQueue::kEntries + 1);

  link.deliverFrames();
  EXPECT_EQ(dispatch.got.size(), FrameQueue::kEntries);
  const int wakesBefore = wakes;
  link.deliverFrames();  // the rest, as the wake-up it left itself asks
  EXPECT_EQ(wakes, wakesBefore);
  EXPECT_EQ(boxes.texts().size(), 1u);
  feed(0, last);  // the repeat
  EXPECT_EQ(acks(0).size(), FrameQueue::kEntries + 1);
  ASSERT_EQ(dispatch.got.size(), FrameQueue::kEntries + 1);
  EXPECT_EQ(dispatch.got.back().message, bytesOf("77"));
}

TEST_F(FramerTest, StartAndEndBytesInsideAFrameAreData) {
  const Address odd{0xFE, 0xFD, 0xFE, 0xFD};
  Bytes payload{0xFD, 0xFE, 0xFE, 0xFD, 0x00};
  feed(0, frame(0x00, 0xFD, kOwnAddress, odd, payload));
  ASSERT_EQ(dispatch.got.size(), 1u);
  EXPECT_EQ(dispatch.got[0].message, payload);
  EXPECT_EQ(dispatch.got[0].from, odd);
}

TEST_F(FramerTest, BrokenFramesAreDroppedAndTheNextOneIsTaken) {
  Bytes good = frame(0x00, 0x01, kOwnAddress, kHandset, {0x42});
  Bytes badSum = good;
  badSum.at(badSum.size() - 2) ^= 1;  // at(): GCC 12 at -O3 warns falsely on operator[] here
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
    const size_t acksBefore = acks(0).size();
    feed(0, c.junk + good);
    ASSERT_EQ(dispatch.got.size(), 1u);
    EXPECT_EQ(dispatch.got[0].message, bytesOf("42"));
    EXPECT_EQ(acks(0).size(), acksBefore + 1);          // only the good frame is acknowledged
    feed(0, frame(0x00, 0x02, kOwnAddress, kHandset));  // let the filter move on
  }
  EXPECT_EQ(counters(0).checksumErrors, 1u);
}

TEST_F(FramerTest, LongestFrameIsTakenAndLongerOnesNeverComplete) {
  Bytes longest = frame(0x00, 0x01, kOwnAddress, kHandset, Bytes(206, 0x33));
  ASSERT_EQ(longest.size(), 221u);
  feed(0, longest);
  ASSERT_EQ(dispatch.got.size(), 1u);
  EXPECT_EQ(dispatch.got[0].message.size(), 206u);

  Bytes tooLong = frame(0x00, 0x02, kOwnAddress, kHandset, Bytes(207, 0x33));
  ASSERT_EQ(tooLong[1], 220);
  // The 222nd byte breaks the frame off and is dropped with it; the next FD starts anew.
  feed(0, tooLong + frame(0x00, 0x03, kOwnAddress, kHandset, {0x44}));
  ASSERT_EQ(dispatch.got.size(), 2u);
  EXPECT_EQ(dispatch.got[1].message, bytesOf("44"));
}

TEST_F(FramerTest, RepeatsAreAcknowledgedButDispatchedOnce) {
  Bytes f = frame(0x00, 0x09, kOwnAddress, kHandset, {0x01});
  feed(0, f);
  feed(0, f);
  feed(1, f);                                               // heard by the other station too
  feed(0, frame(0x00, 0x09, kOwnAddress, kOther, {0x02}));  // same number, other handset
  EXPECT_EQ(dispatch.got.size(), 2u);
  EXPECT_EQ(acks(0).size(), 3u);
  EXPECT_EQ(acks(1).size(), 1u);
  EXPECT_EQ(link.repeats(0), 1u);
  EXPECT_EQ(link.repeats(1), 1u);

  clock.advance(DuplicateFilter::kLife - Millis(1));
  link.age(clock.now());
  feed(0, f);
  EXPECT_EQ(dispatch.got.size(), 2u);  // refreshed: ages from here again
  clock.advance(DuplicateFilter::kLife);
  link.age(clock.now());
  feed(0, f);
  EXPECT_EQ(dispatch.got.size(), 3u);  // aged out: new again
}

TEST_F(FramerTest, FullFilterGivesEntryZeroToANewHandset) {
  for (uint8_t i = 0; i < 80; ++i) feed(0, frame(0x00, 1, kOwnAddress, {0x10, 0, 0, i}));
  EXPECT_EQ(link.filter().entry(79).address, (Address{0x10, 0, 0, 0}));  // last free taken first
  feed(0, frame(0x00, 1, kOwnAddress, kOther));
  EXPECT_EQ(link.filter().entry(0).address, kOther);
  // The handset that held entry 0 is forgotten: its repeat is new again.
  feed(0, frame(0x00, 1, kOwnAddress, {0x10, 0, 0, 79}));
  EXPECT_EQ(dispatch.got.size(), 82u);
}

TEST_F(FramerTest, OtherDestinationsAndKindsAreNotAcknowledged) {
  feed(0, frame(0x00, 1, kOther, kHandset, {0x01}));
  feed(0, frame(0x03, 2, kOwnAddress, kHandset));
  feed(0, frame(0x07, 3, kOwnAddress, kHandset));
  EXPECT_TRUE(dispatch.got.empty());
  EXPECT_TRUE(acks(0).empty());
  EXPECT_EQ(counters(0).otherDestination, 1u);
  EXPECT_EQ(counters(0).framesReceived, 3u);
}

TEST_F(FramerTest, QueryIsAnsweredOnlyFromTheStationItself) {
  feed(0, frame(0x04, 0x21, kOwnAddress, kOwnAddress, {0x00}));
  ASSERT_EQ(acks(0).size(), 1u);
  EXPECT_EQ(acks(0)[0], frame(0x05, 0x21, kOwnAddress, kOwnAddress));
  feed(0, frame(0x04, 0x22, kOwnAddress, kOwnAddress, {0x01}));
  feed(0, frame(0x04, 0x23, kOwnAddress, kHandset, {0x00}));
  feed(0, frame(0x04, 0x24, kOther, kOwnAddress, {0x00}));
  feed(0, frame(0x04, 0x25, kOwnAddress, kOwnAddress));
  EXPECT_EQ(acks(0).size(), 1u);
  EXPECT_EQ(counters(0).acksSent, 0u);
}

TEST_F(FramerTest, OnlyTheExpectedAcknowledgementReleasesTheSender) {
  const uint8_t q = frameInFlight();
  feed(1, frame(0x01, q, kOwnAddress, kHandset));  // through another station
  feed(0, frame(0x01, q, kOwnAddress, kOther));    // from another handset
  feed(0, frame(0x01, static_cast<uint8_t>(q - 1), kOwnAddress, kHandset));  // older number
  feed(0, frame(0x01, q, kOther, kHandset));                                 // not addressed to us
  EXPECT_EQ(transmissionsAfter(Millis(200)), 1);
  feed(0, frame(0x01, q, kOwnAddress, kHandset));
  EXPECT_EQ(transmissionsAfter(Millis(200)), 0);
  EXPECT_TRUE(dispatch.got.empty());
}

TEST_F(FramerTest, PartialFrameIsDroppedOneSecondAfterItsLastByte) {
  StationFramer& framer = *link.framer(0);
  EXPECT_EQ(framer.deadline(), TimePoint::max());  // nothing held: the monitor may sleep
  Bytes f = frame(0x00, 1, kOwnAddress, kHandset, {0x01});
  received(0, Bytes(f.begin(), f.begin() + 6));
  EXPECT_EQ(framer.deadline(), clock.now() + Millis(1000));
  clock.advance(Millis(999));
  framer.deadlinePassed(clock.now());
  feed(0, Bytes(f.begin() + 6, f.end()));
  EXPECT_EQ(dispatch.got.size(), 1u);

  f = frame(0x00, 2, kOwnAddress, kHandset, {0x02});
  received(0, Bytes(f.begin(), f.begin() + 6));
  clock.advance(Millis(600));
  received(0, Bytes(f.begin() + 6, f.begin() + 8));  // a byte moves the deadline on
  clock.advance(Millis(600));
  framer.deadlinePassed(clock.now());
  EXPECT_NE(framer.deadline(), TimePoint::max());
  clock.advance(Millis(400));
  framer.deadlinePassed(clock.now());
  EXPECT_EQ(framer.deadline(), TimePoint::max());
  feed(0, Bytes(f.begin() + 8, f.end()));
  EXPECT_EQ(dispatch.got.size(), 1u);
  EXPECT_EQ(counters(0).partialsExpired, 1u);
}

TEST_F(FramerTest, CapturedBytesAndPortFailuresComeThroughTheQueueInOrderWithTheFrames) {
  RecordingCapture capture;
  link.setChannelCapture(&capture);
  received(1, bytesOf("43"));  // before the capture: not taken
  link.captureNext(1, 7);
  const Bytes f = frame(0x00, 0x05, kOwnAddress, kHandset, {0x21});
  // The next two bytes are taken before framing, in as many reads as they come, and framed
  // all the same; then nothing more until the next capture.
  received(1, Bytes(f.begin(), f.begin() + 1));
  received(1, Bytes(f.begin() + 1, f.end()));
  link.framer(1)->portFailed(PortOperation::kWrite, EIO);
  received(1, frame(0x00, 0x06, kOwnAddress, kHandset, {0x22}));
  // Nothing reaches the user-interface thread's side before it delivers.
  EXPECT_TRUE(capture.got.empty());
  EXPECT_TRUE(boxes.texts().empty());
  EXPECT_EQ(wakes, 1);

  const size_t boxesBefore = boxes.texts().size();
  link.deliverFrames();
  EXPECT_EQ(capture.got, (std::vector<Captured>{{1, Bytes(f.begin(), f.begin() + 2), 7}}));
  ASSERT_EQ(dispatch.got.size(), 2u);
  ASSERT_EQ(boxes.texts().size(), boxesBefore + 1);
  EXPECT_EQ(boxes.texts().back(), portFailureBox({2, 5, "", 0}, testing::FakePortLink::kProgramDir,
                                                 PortOperation::kWrite, EIO)
                                      .text);

  // A new capture takes the next two bytes again; a stopped one takes none.
  link.captureNext(1, 8);
  received(1, bytesOf("43 09 00"));
  link.captureNext(1, 0);
  received(1, bytesOf("43 12"));
  link.deliverFrames();
  EXPECT_EQ(capture.got.back(), (Captured{1, bytesOf("43 09"), 8}));
  EXPECT_EQ(capture.got.size(), 2u);
}

// What a capture of the line sees: every packet with its slot, direction and bytes.
struct RecordingLineCapture : LinkCapture {
  struct Packet {
    int slot;
    TraceDirection direction;
    Bytes bytes;
    std::string event;
    bool operator==(const Packet&) const = default;
  };
  void lineBytes(int slot, TraceDirection d, uint64_t ns, const uint8_t* b, size_t n) override {
    EXPECT_GT(ns, 0u);
    got.push_back({slot, d, Bytes(b, b + n), {}});
  }
  void portEvent(int slot, uint64_t ns, std::string_view what) override {
    EXPECT_GT(ns, 0u);
    got.push_back({slot, TraceDirection::kReceived, {}, std::string(what)});
  }
  void published() override { ++publications; }
  std::vector<Bytes> read(int slot) const {
    std::vector<Bytes> out;
    for (const Packet& p : got)
      if (p.slot == slot && p.direction == TraceDirection::kReceived && p.event.empty())
        out.push_back(p.bytes);
    return out;
  }
  std::vector<Packet> got;
  int publications = 0;
};

TEST_F(FramerTest, TheCaptureSeesEveryByteReadAsTheFramerCutItAndEveryByteWritten) {
  RecordingLineCapture capture;
  link.setLineCapture(&capture);
  const Bytes good = frame(0x00, 0x01, kOwnAddress, kHandset, {0x42});
  Bytes badSum = frame(0x00, 0x02, kOwnAddress, kHandset, {0x43});
  badSum.at(badSum.size() - 2) ^= 1;
  Bytes badEnd = frame(0x00, 0x03, kOwnAddress, kHandset, {0x44});
  badEnd.back() = 0xFD;
  const Bytes tooLong = frame(0x00, 0x04, kOwnAddress, kHandset, Bytes(207, 0x33));
  const Bytes last = frame(0x00, 0x05, kOwnAddress, kHandset, {0x45});
  // Skipped runs, frames and dropped partial frames, each its own packet, in the line's order.
  // An oversize frame is dropped when its 222nd byte comes, which is a packet of its own.
  const Bytes oversize(tooLong.begin(), tooLong.end() - 1);
  const std::vector<Bytes> packets = {
      bytesOf("55 AA"), good,          badEnd,   bytesOf("13"), badSum,
      bytesOf("FD 00"), bytesOf("FE"), oversize, bytesOf("FE"), last};
  Bytes line;
  for (const Bytes& p : packets) line = line + p;
  // In two reads, the second beginning inside a frame.
  const size_t cut = 2 + good.size() + 4;
  received(0, Bytes(line.begin(), line.begin() + static_cast<long>(cut)));
  received(0, Bytes(line.begin() + static_cast<long>(cut), line.end()));
  EXPECT_EQ(capture.read(0), packets);
  for (const Bytes& p : {bytesOf("55 AA"), badEnd, oversize}) {
    const bool frameShaped =
        p.size() >= 3 && p[0] == 0xFD && p[1] + 2u == p.size() && p.back() == 0xFE;
    EXPECT_FALSE(frameShaped);
  }
  // The acknowledgements written, after the frames they answer.
  const std::vector<Bytes> acknowledged = {frame(0x01, 0x01, kHandset, kOwnAddress),
                                           frame(0x01, 0x05, kHandset, kOwnAddress)};
  std::vector<Bytes> sent;
  for (const auto& p : capture.got)
    if (p.direction == TraceDirection::kSent) sent.push_back(p.bytes);
  EXPECT_EQ(sent, acknowledged);
  EXPECT_EQ(sent, acks(0));

  // A partial frame that expires, a port lost and back, the sender's frames, the channel
  // command; and the station of slot 2, whose frames count as slot 0's, under its own slot.
  capture.got.clear();
  received(0, Bytes(good.begin(), good.begin() + 6));
  clock.advance(Millis(1000));
  link.framer(0)->deadlinePassed(clock.now());
  link.framer(0)->portLost(PortOperation::kRead, EIO);
  link.framer(0)->portBack();
  const uint8_t seq = frameInFlight();
  link.transmit().writeRaw(1, bytesOf("01 02"));
  received(2, bytesOf("07"));
  EXPECT_EQ(capture.got,
            (std::vector<RecordingLineCapture::Packet>{
                {0, TraceDirection::kReceived, Bytes(good.begin(), good.begin() + 6), {}},
                {0, TraceDirection::kReceived, {}, "port lost: read() failed: Input/output error"},
                {0, TraceDirection::kReceived, {}, "port back"},
                {0, TraceDirection::kSent, frame(0x00, seq, kHandset, kOwnAddress, {0x51}), {}},
                {1, TraceDirection::kSent, bytesOf("01 02"), {}},
                {2, TraceDirection::kReceived, bytesOf("07"), {}}}));
  // The monitor's wake-up passes it on once its answers are written.
  const int before = capture.publications;
  link.framer(1)->serve(clock.now(), stations.port(1));
  EXPECT_EQ(capture.publications, before + 1);

  link.setLineCapture(nullptr);
  feed(0, good);
  EXPECT_EQ(capture.got.size(), 6u);
}

TEST_F(FramerTest, CountersSayWhatTheRadioDidInOneLinePerStation) {
  const Bytes good = frame(0x00, 0x05, kOwnAddress, kHandset, {0x21});
  Bytes broken = frame(0x00, 0x06, kOwnAddress, kHandset, {0x22});
  broken[broken.size() - 2] ^= 0x01;  // wrong checksum
  feed(0, bytesOf("00 7F") + good + bytesOf("FE"));
  feed(0, good);  // a repeat
  feed(0, broken);
  frameInFlight();
  transmissionsAfter(TransmitPath::kResendInterval);

  EXPECT_EQ(counterLine(0, link.counters(0)),
            "station 1 (slot 0, port 3): frames received 2, checksum errors 1, duplicates 1, "
            "frames sent 2, resends 1, give-ups 0, bytes dropped 19, bytes unsent 0, queue full 0");
  EXPECT_EQ(counterLine(1, link.counters(1)),
            "station 2 (slot 1, port 5): frames received 0, checksum errors 0, duplicates 0, "
            "frames sent 0, resends 0, give-ups 0, bytes dropped 0, bytes unsent 0, queue full 0");
  EXPECT_EQ(counterTip(link.counters(0)),
            "收到帧：2\n校验错误：1\n重复帧：1\n发送帧：2\n重发：1\n放弃：0\n丢弃字节：19\n"
            "未发出字节：0\n队列满：0");
}

TEST_F(FramerTest, ALostDeviceAndItsReturnChangeTheStationsStatusBehindAFullQueue) {
  std::vector<int> changed;
  link.setStatusHandler([&](int slot) { changed.push_back(slot); });
  EXPECT_EQ(link.status(1).service, StationService::kServed);
  EXPECT_FALSE(link.status(1).lastFrame);
  feed(1, frame(0x00, 0x05, kOwnAddress, kHandset, {0x21}));
  ASSERT_TRUE(link.status(1).lastFrame);

  // The user-interface thread is busy: the queue fills with frames, and the station's loss and
  // its return still get through, in their order.
  for (size_t i = 0; i <= FrameQueue::kEntries; ++i)
    received(0, frame(0x00, static_cast<uint8_t>(i), kOwnAddress,
                      {0x10, 0, 0, static_cast<uint8_t>(i)}));
  link.framer(1)->portLost(PortOperation::kRead, EIO);
  link.framer(1)->portBack();
  link.framer(1)->portFailed(PortOperation::kWrite, EINVAL);  // the device stays: no change
  link.deliverFrames();
  link.deliverFrames();
  EXPECT_EQ(changed, (std::vector<int>{1, 1}));
  const StationStatus s = link.status(1);
  EXPECT_EQ(s.service, StationService::kBack);
  EXPECT_EQ(s.losses, 1u);
  EXPECT_LE(s.lostAt, s.since);
  EXPECT_EQ(s.stationNumber, 2);
  EXPECT_EQ(s.portNumber, 5);
  EXPECT_EQ(s.counters.framesReceived, 1u);
  EXPECT_EQ(boxes.texts().size(), 2u);  // the loss's box and the write's, as before
  EXPECT_EQ(link.status(0).service, StationService::kServed);
}

TEST(StationStatusText, TheEntrySaysWhetherTheStationIsServedLostOrBackAndSince) {
  ::setenv("TZ", "CST-8", 1);
  ::tzset();
  const WallTime now{std::chrono::milliseconds(1797489065123)};  // 2026-12-17 14:31:05 here
  StationStatus s;
  s.slot = 1, s.stationNumber = 2, s.portNumber = 4;
  s.service = StationService::kServed;
  EXPECT_EQ(stationEntryText(s, now), "基站2 COM4 正常");
  s.service = StationService::kLost, s.since = now - std::chrono::seconds(30), s.losses = 1;
  EXPECT_EQ(stationEntryText(s, now), "基站2 COM4 14:30:35起中断，正在重试");
  s.service = StationService::kBack, s.lostAt = s.since, s.since = now - std::chrono::hours(24);
  EXPECT_EQ(stationEntryText(s, now), "基站2 COM4 12-16 14:31:05起恢复");
  s.service = StationService::kNotOpened;
  EXPECT_EQ(stationEntryText(s, now), "基站2 COM4 未能打开");

  s.service = StationService::kBack, s.since = now - std::chrono::seconds(10);
  s.lastFrame = now - std::chrono::seconds(2);
  s.counters.framesReceived = 12;
  const std::string tip = stationEntryTip(s, "/dev/ttyUSB1", {1, 23}, now);
  EXPECT_EQ(tip.substr(0, tip.find("\n收到帧")),
            "基站2，COM4（/dev/ttyUSB1）\n状态：14:30:55起恢复（14:30:35中断过），共中断1次\n"
            "最后收到帧：14:31:03\n点菜机：001、023");
  EXPECT_NE(tip.find(counterTip(s.counters)), std::string::npos);
  EXPECT_EQ(stationEventName(s), "station 2 (slot 1, COM4)");
  ::unsetenv("TZ");
  ::tzset();
}

TEST(FrameTrace, OneLineWithTimeDirectionSlotPortBytesAndWhatTheyAre) {
  const WallTime at = WallTime(std::chrono::milliseconds(1781688665123));
  struct Case {
    TraceDirection dir;
    std::string bytes;
    std::string line;
  } cases[] = {
      {TraceDirection::kReceived, "FD 0D 01", "rx slot 1 port 5: FD 0D 01 (short)"},
      {TraceDirection::kSent, "FD 0D 01 05 12 34 56 78 00 00 00 00 02 24 FE",
       "tx slot 1 port 5: FD 0D 01 05 12 34 56 78 00 00 00 00 02 24 FE (ack 05 from 00000000)"},
      {TraceDirection::kReceived, "FD 0E 00 01 00 00 00 00 12 34 56 78 54 02 71 FE",
       "rx slot 1 port 5: FD 0E 00 01 00 00 00 00 12 34 56 78 54 02 71 FE (data 01 from 12345678 "
       "type 54)"},
      {TraceDirection::kReceived, "FD 0D 03 09 00 00 00 00 0A 0B 0C 0D 00 00 FE",
       "rx slot 1 port 5: FD 0D 03 09 00 00 00 00 0A 0B 0C 0D 00 00 FE (kind 03 09 from 0A0B0C0D)"},
  };
  for (const Case& c : cases) {
    const Bytes b = bytesOf(c.bytes);
    char line[256];
    size_t n = formatTraceLine(line, sizeof line, at, c.dir, 1, 5, b.data(), b.size());
    EXPECT_EQ(std::string(line, n), localTimeText(at) + " txfile: trace: " + c.line);
    n = formatTraceLine(line, 40, at, c.dir, 1, 5, b.data(), b.size());
    EXPECT_LT(n, 40u);
    EXPECT_EQ(line[n], '\0');
  }
  // What the link counted of the frame ends its line.
  const Bytes resent = bytesOf("FD 0E 00 01 12 34 56 78 00 00 00 00 51 02 71 FE");
  char line[256];
  const size_t n = formatTraceLine(line, sizeof line, at, TraceDirection::kSent, 0, 3,
                                   resent.data(), resent.size(), "resend 2");
  EXPECT_EQ(std::string(line, n),
            localTimeText(at) +
                " txfile: trace: tx slot 0 port 3: FD 0E 00 01 12 34 56 78 00 "
                "00 00 00 51 02 71 FE (data 01 from 00000000 type 51) resend 2");
}

}  // namespace
}  // namespace txfile
