// The simulators' own frames and handset messages, against the worked examples.
#include <gtest/gtest.h>

#include "sim/handset_message.h"
#include "sim/station_frame.h"
#include "tests/support/test_support.h"

namespace txfile::sim {
namespace {

using txfile::testing::bytesOf;

TEST(SimFrame, EncodesTheWorkedExamples) {
  // The gateway's acknowledgement of sequence 5 from 12 34 56 78, and its first data frame.
  Frame ack{kKindAck, 0x05, {0x12, 0x34, 0x56, 0x78}, kOwnAddress, {}};
  EXPECT_EQ(encodeFrame(ack), bytesOf("FD 0D 01 05 12 34 56 78 00 00 00 00 02 24 FE"));
  Frame data{kKindData, 0x01, {0x12, 0x34, 0x56, 0x78}, kOwnAddress, {0x51}};
  EXPECT_EQ(encodeFrame(data), bytesOf("FD 0E 00 01 12 34 56 78 00 00 00 00 51 02 71 FE"));
}

TEST(SimFrame, ReaderFindsFramesByLengthAndDropsBadOnes) {
  std::vector<uint8_t> stream = bytesOf("00 FE 43");  // noise outside any frame
  Frame inner{kKindData, 7, kOwnAddress, {0xA0, 0, 0, 1}, {0xFD, 0xFE, 0xFD}};
  auto good = encodeFrame(inner);
  auto badSum = good;
  badSum[12] ^= 1;
  auto badEnd = good;
  badEnd.back() = 0x00;
  for (const auto* part : {&badSum, &badEnd, &good})
    stream.insert(stream.end(), part->begin(), part->end());
  stream.insert(stream.end(), {0xFD, 0x00});  // length 0: complete at once, and bad

  FrameReader reader;
  std::vector<std::string> drops;
  std::vector<Frame> frames;
  for (uint8_t b : stream) {
    switch (reader.feed(b)) {
      case FrameReader::Step::kFrame:
        frames.push_back(reader.frame());
        break;
      case FrameReader::Step::kDropped:
        drops.push_back(reader.dropReason());
        break;
      case FrameReader::Step::kMore:
        break;
    }
  }
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payload, inner.payload);
  EXPECT_EQ(frames[0].src, inner.src);
  EXPECT_EQ(drops,
            (std::vector<std::string>{"bad checksum", "no end byte", "shorter than 15 bytes"}));
  EXPECT_FALSE(reader.inside());
}

TEST(SimMessage, HandsetAnswersCarryWhatTheRequestAsked) {
  // A test frame for handset 2 with send sequence number 0x0107 is confirmed with it.
  std::vector<uint8_t> test = messageHead(kTestFrame, 9, 0xFFFF, 0x0107, 2);
  test.insert(test.end(), 20, 0x01);
  auto cnf = testCnf(3, 2, test);
  EXPECT_EQ(cnf, bytesOf("5D 03 FF FF 01 07 02"));

  // A download block: total, number and table echoed, the status as told.
  auto block = bytesOf("58 01 00 03 00 02 02 04 01 41");
  EXPECT_EQ(fileTransferCnf(4, 2, block, 0), bytesOf("59 04 00 03 00 02 02 04 00"));
  EXPECT_EQ(fileStartCnf(5, 2), bytesOf("57 05 00 01 00 01 02"));
  EXPECT_EQ(fileEndCnf(6, 2), bytesOf("5B 06 00 01 00 01 02"));

  EXPECT_EQ(testRequest(1, 2, 12, 0x41, 1, 9), bytesOf("5E 01 00 01 00 09 02 41 41 41 41 41"));
  EXPECT_EQ(linkTestRequest().size(), 21u);
  EXPECT_EQ(pageRequest(1, 2, 8, 3), bytesOf("54 01 00 01 00 01 02 08 03 01"));
}

TEST(SimMessage, LongRequestsGoInNumberedFrames) {
  std::vector<uint8_t> data(250);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  auto frames = commonRequest(10, 7, 8, 1, data);
  ASSERT_EQ(frames.size(), 3u);
  std::vector<uint8_t> joined;
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto& m = frames[i];
    EXPECT_EQ(m[0], kCommonReq);
    EXPECT_EQ(m[1], 10 + i);
    EXPECT_EQ(be16(m, 2), 3);
    EXPECT_EQ(be16(m, 4), i + 1);
    EXPECT_EQ(m[6], 7);
    EXPECT_EQ(m[7], 8);
    EXPECT_EQ(m[8], 1);
    EXPECT_EQ(m[9], 0);
    joined.insert(joined.end(), m.begin() + 10, m.end());
  }
  EXPECT_EQ(joined, data);
  EXPECT_EQ(commonRequest(1, 7, 1, 1, {}).size(), 1u);
}

TEST(SimMessage, DescribesRepliesWithTheirGbkText) {
  // A reply page: "1 " + 张三 (GBK D5 C5 C8 FD), padded to 20 bytes.
  std::vector<uint8_t> m = bytesOf("55 01 00 01 00 01 07 01 02 01 31 20 D5 C5 C8 FD");
  m.resize(30, ' ');
  std::string json = describeMessage(m);
  EXPECT_NE(json.find("\"app\":1,\"pages\":2,\"page\":1"), std::string::npos) << json;
  EXPECT_NE(json.find("\"lines\":[\"1 张三\"]"), std::string::npos) << json;
  // Anything at all decodes without trouble.
  EXPECT_NE(describeMessage(bytesOf("55 01")).find("\"length\":2"), std::string::npos);
}

}  // namespace
}  // namespace txfile::sim
