/*
 * Feeds hex-written messages to the handset protocol's dispatcher and checks what each message
 * type leads to: a reply through the recording sender, a notice or a handed-over file at the fake
 * host, an update in the handset table, or a callback recorded by Calls. The fixture registers
 * handset 5 only, so messages naming handsets 6 or 7 show which types need a registration. Two
 * smaller tests check the seven-byte header layout and how the reply sequence wraps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hex_text.h"
#include "protocol/handset_protocol.h"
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

// Each confirmation and test-message callback is turned into one text line, so a test can check
// the order and arguments of every call with a single vector comparison.
struct Calls : DownloadConfirmations, TestMessages {
  void fileStartConfirmed(uint8_t h) override { log.push_back("start " + std::to_string(h)); }
  void fileTransferConfirmed(uint16_t total, uint16_t number, uint8_t h, uint8_t table,
                             uint8_t status) override {
    log.push_back("block " + std::to_string(total) + " " + std::to_string(number) + " " +
                  std::to_string(h) + " " + std::to_string(table) + " " + std::to_string(status));
  }
  void fileEndConfirmed(uint8_t h) override { log.push_back("end " + std::to_string(h)); }
  void testConfirmed(uint16_t seq, uint8_t h) override {
    log.push_back("confirmed " + std::to_string(seq) + " " + std::to_string(h));
  }
  void testRequest(std::span<const uint8_t> m, int slot, const Address&) override {
    log.push_back("test request " + std::to_string(m.size()) + " " + std::to_string(slot));
  }
  void linkTest(std::span<const uint8_t> m) override {
    log.push_back("link test " + std::to_string(m.size()));
  }
  std::vector<std::string> log;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // Handset 5 is the only registered handset. The 20-character hotel name is copied into the
  // power-on fake and reappears in the power-on reply.
  DispatcherTest() {
    handsets.loadListText("005 1\n", {});
    protocol.setDownloadConfirmations(&calls);
    protocol.setTestMessages(&calls);
    host.becomesBusy = false;
    const std::string hotel = "       Lotus 6      ";
    std::copy(hotel.begin(), hotel.end(), powerOn.hotelName.begin());
  }
  // Dispatches the bytes as if they arrived at station slot 2, unless another slot is given, from
  // the fixed sender address.
  void send(const std::string& spacedHex, int slot = 2) {
    std::vector<uint8_t> m = testing::bytesOf(spacedHex);
    protocol.dispatcher().dispatch(m, slot, from);
  }

  HandsetTable handsets;
  RecordingSender sender;
  FakeHost host;
  FakePowerOn powerOn;
  testing::FixedWallClock clock{[] {
    std::tm t{};
    t.tm_year = 2010 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 11;
    t.tm_hour = 13;
    t.tm_min = 3;
    t.tm_sec = 59;
    return t;
  }()};
  RecordingBoxes boxes;
  RecordingDeviceList rows;
  HandsetProtocol protocol{{handsets, sender, host, powerOn, clock, boxes, rows}};
  Calls calls;
  const Address from{0x12, 0x34, 0x56, 0x78};
};

TEST_F(DispatcherTest, PowerOnIsAnsweredAndTheHostTold) {
  send("50 07 00 01 00 01 05 49 53 30 30 30 30 30 30 30 30");  // "IS"
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].slot, 2);
  EXPECT_EQ(sender.sent[0].to, from);
  std::vector<uint8_t> reply = testing::bytesOf(sender.sent[0].text);
  // The reply is 48 bytes of body followed by the 4-byte address it goes to, which the last check
  // reads back as 12345678.
  ASSERT_EQ(reply.size(), 48u + 4u);
  // Bytes 7 to 12 carry the fixture clock: 0A 02 0B 0D 03 3B are 10, 2, 11, 13, 3 and 59. That is
  // tm_year 110 less 100, tm_mon 1 plus 1, then day, hour, minute and second as set.
  EXPECT_EQ(toSpacedHex(std::span(reply).first(13)), "51 01 00 01 00 01 05 0A 02 0B 0D 03 3B");
  // The 34 bytes after the head are the 20-byte hotel name followed by 14 further characters.
  EXPECT_EQ(std::string(reply.begin() + 13, reply.begin() + 47),
            "       Lotus 6      20240305123456");
  // Byte 47 is the answer flag. It is 1 here because message bytes 7 and 8 are 49 53.
  EXPECT_EQ(reply[47], 1);
  EXPECT_EQ(toHex(std::span(reply).last(4)), "12345678");
  EXPECT_EQ(host.notices, (std::vector<std::pair<int, int>>{{2, 5}}));
  EXPECT_TRUE(host.handed.empty());
  // The first handset of the loaded list is held in record 79, which the power-on marks online
  // with the sender's address and slot.
  const HandsetRecord& r = handsets.record(79);
  EXPECT_TRUE(r.online);
  EXPECT_EQ(r.address, from);
  EXPECT_EQ(r.slot, 2);
}

// Reply byte 47 starts at character 94 of the hex text. Only 49 53 and 30 31 in message bytes 7
// and 8 set the flag; a changed letter case, a different second byte, swapped digits or missing
// bytes all give 00.
TEST_F(DispatcherTest, AnswerFlag) {
  struct Case {
    const char* bytes78;
    int flag;
  } cases[] = {{"49 53", 1}, {"30 31", 1}, {"69 73", 0}, {"49 54", 0}, {"31 30", 0}, {"", 0}};
  for (auto& c : cases) {
    sender.sent.clear();
    send(std::string("50 00 00 01 00 01 05 ") + c.bytes78);
    ASSERT_EQ(sender.sent.size(), 1u) << c.bytes78;
    EXPECT_EQ(sender.sent[0].text.substr(94, 2), c.flag ? "01" : "00") << c.bytes78;
  }
}

TEST_F(DispatcherTest, UnregisteredHandsetsAndShortMessagesGetNothing) {
  send("50 00 00 01 00 01 06 49 53");  // handset 6 is not registered
  // Type 5E from handset 6 is dropped, while the same type from handset 5 reaches testRequest in
  // HandsOverToTheirOwners.
  send("5E 00 00 01 00 01 06 00");
  send("54 00 00 01 00 01 06 01 01 00 41");
  send("50 00 00 01");                 // four bytes
  send("54 00 00 01 00 01 05 01 01");  // a request without its page flag
  // D2 from the registered handset 5 produces no call and no reply.
  send("D2 00 00 01 00 01 05 00");
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_TRUE(host.handed.empty());
  EXPECT_TRUE(host.notices.empty());
  EXPECT_TRUE(calls.log.empty());
  EXPECT_EQ(handsets.find(6), nullptr);
}

TEST_F(DispatcherTest, HandsOverToTheirOwners) {
  send("57 00 00 01 00 01 05");
  // 59 00 01 02 00 03 05 04 01 reads as frame total 0x0102 = 258, frame number 3, handset 5, then
  // table 4 and status 1.
  send("59 00 01 02 00 03 05 04 01");
  send("5B 00 00 01 00 01 05");
  // The confirmed sequence is the header's frame number: 12 34 gives 0x1234 = 4660.
  send("5D 00 00 01 12 34 06");  // test confirmations need no registration
  // The high byte 12 survives, so the sequence is 0x1200 = 4608, and the handset is 0.
  send("5D 00 00 01 12");        // five bytes: the missing byte reads as 0
  // Only this copy from registered handset 5 reaches testRequest, with all 9 bytes and slot 3; the
  // copy from handset 6 is dropped.
  send("5E 00 00 01 00 01 05 00 00", 3);
  send("5E 00 00 01 00 01 06 00 00", 3);
  // D6 from unregistered handset 7 still reaches linkTest with its 8 bytes.
  send("D6 00 00 01 00 01 07 00");
  EXPECT_EQ(calls.log,
            (std::vector<std::string>{"start 5", "block 258 3 5 4 1", "end 5", "confirmed 4660 6",
                                      "confirmed 4608 0", "test request 9 3", "link test 8"}));

  // The request data starts after a 10-byte head: header, AppID 02, page flag 01 and one more
  // byte. So the host receives just "AB", tagged with slot 1.
  send("54 00 00 01 00 01 05 02 01 00 41 42", 1);  // request data "AB"
  ASSERT_EQ(host.handed.size(), 1u);
  EXPECT_EQ(host.handed[0].slot, 1);
  EXPECT_EQ(host.handed[0].file, "AB");
}

TEST(MessageHeader, WritesAndReadsNumbersBigEndian) {
  // Seven bytes: type, counter, big-endian frame total, big-endian frame number, handset.
  const MessageHeader h{kTestFrame, 0x07, 0xFFFF, 0x0102, 0x09};
  std::array<uint8_t, MessageHeader::kSize> bytes{};
  h.write(bytes);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
            testing::bytesOf("5C 07 FF FF 01 02 09"));
  const MessageHeader back = MessageHeader::read(bytes);
  EXPECT_EQ(back.type, kTestFrame);
  EXPECT_EQ(back.counter, 0x07);
  EXPECT_EQ(back.frameTotal, 0xFFFF);
  EXPECT_EQ(back.frameNumber, 0x0102);
  EXPECT_EQ(back.handset, 0x09);
  // A short message: what is missing reads as 0.
  const MessageHeader cut = MessageHeader::read(std::span(bytes).first(5));
  // Five bytes keep the frame number's high byte 01 but lose its low byte, so it reads as 0x0100.
  EXPECT_EQ(cut.frameNumber, 0x0100);
  EXPECT_EQ(cut.handset, 0);
}

// The sequence starts at 1, runs to 254 and then wraps to 0, so 255 is never handed out.
TEST(ReplySequence, SkipsTwoHundredFiftyFive) {
  ReplySequence s;
  EXPECT_EQ(s.next(), 1);
  for (int i = 2; i <= 254; ++i) s.next();
  EXPECT_EQ(s.last(), 254);
  EXPECT_EQ(s.next(), 0);
  EXPECT_EQ(s.next(), 1);
}

}  // namespace
}  // namespace txfile
