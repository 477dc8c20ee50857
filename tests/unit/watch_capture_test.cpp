// The capture's ring (room, gaps and their drop counts), its writer and its rotated files: each
// file reads alone, the newest are kept, a restart moves the run before along, a failed write
// leaves whole blocks, and the file is the owner's only.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "watch/capture_records.h"
#include "watch/capture_ring.h"
#include "watch/capture_writer.h"
#include "watch/pcapng_reader.h"

namespace txfile::watch {
namespace {

// A capture file read back with the gateway's own reader of pcapng.
struct ReadBack {
  std::string bytes;  // what the packets' data lie in
  size_t sections = 0;
  std::vector<std::string> interfaceNames;
  std::vector<PcapngPacket> packets;
  bool whole = false;  // read to its end without a fault
};

std::unique_ptr<ReadBack> readPcapngFile(const std::string& path) {
  auto f = std::make_unique<ReadBack>();
  f->bytes = testing::readFile(path);
  PcapngReader reader(f->bytes);
  while (auto p = reader.next()) f->packets.push_back(*p);
  f->whole = !reader.error();
  f->sections = reader.applications().size();
  for (const PcapngInterface& i : reader.interfaces()) f->interfaceNames.push_back(i.name);
  return f;
}

std::vector<uint8_t> bytes(size_t n, uint8_t value) {
  return std::vector<uint8_t>(n, value);
}

struct Taken {
  uint32_t interfaceId;
  size_t size;
  uint32_t originalLength;
  uint64_t drops;
  std::string comment;
  bool operator==(const Taken&) const = default;
};

std::vector<Taken> takeAll(CaptureRing& ring) {
  std::vector<Taken> got;
  ring.take([&](const CaptureRecord& r) {
    got.push_back(
        {r.interfaceId, r.data.size(), r.originalLength, r.dropCount, std::string(r.comment)});
  });
  return got;
}

TEST(CaptureRing, AFullRingCountsItsGapsIntoTheNextPacketOfTheSameInterface) {
  CaptureRing ring(1024);  // records of 32 + 64 bytes: ten fit, with room to spare
  const auto packet = bytes(64, 0xAA);
  int in = 0;
  while (ring.push({0, Direction::kInbound, 1, packet, {}, false})) ++in;
  EXPECT_EQ(in, 10);
  EXPECT_FALSE(ring.push({1, Direction::kOutbound, 2, packet, {}, false}));
  EXPECT_FALSE(ring.push({0, Direction::kInbound, 3, packet, {}, false}));
  EXPECT_EQ(ring.lost(), 3u);  // the one that found it full, and these two

  EXPECT_EQ(takeAll(ring).size(), 10u);
  ASSERT_TRUE(ring.push({1, Direction::kOutbound, 4, packet, "after", false}));
  ASSERT_TRUE(ring.push({0, Direction::kInbound, 5, packet, {}, false}));
  ASSERT_TRUE(ring.push({0, Direction::kInbound, 6, packet, {}, false}));
  EXPECT_EQ(takeAll(ring),
            (std::vector<Taken>{{1, 64, 64, 1, "after"}, {0, 64, 64, 2, ""}, {0, 64, 64, 0, ""}}));
}

TEST(CaptureRing, RecordsWrapAroundTheEndWholeAndLongPacketsKeepTheirFirstBytes) {
  CaptureRing ring(2 * CaptureRing::kMaxPacketBytes + 4096);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    const auto packet = bytes(100 + static_cast<size_t>(round) * 37, static_cast<uint8_t>(round));
    ASSERT_TRUE(ring.push({2, Direction::kInbound, 1, packet, {}, false}));
    ASSERT_TRUE(ring.push({2, Direction::kInbound, 1, packet, {}, false}));
    size_t seen = 0;
    ring.take([&](const CaptureRecord& r) {
      EXPECT_EQ(std::string(r.data), std::string(packet.begin(), packet.end()));
      ++seen;
    });
    EXPECT_EQ(seen, 2u);
  }
  const auto longest = bytes(CaptureRing::kMaxPacketBytes + 10, 0x55);
  ASSERT_TRUE(ring.push({3, Direction::kOutbound, 1, longest, {}, true}));
  ring.take([&](const CaptureRecord& r) {
    EXPECT_EQ(r.data.size(), CaptureRing::kMaxPacketBytes);
    EXPECT_EQ(r.originalLength, longest.size());
    EXPECT_TRUE(r.siteFile);
  });
  ring.stop();
  EXPECT_FALSE(ring.push({3, Direction::kOutbound, 1, longest, {}, false}));
  EXPECT_FALSE(ring.take([](const CaptureRecord&) {}));
}

TEST(CaptureRing, ManyProducersAndTheWriterLoseNothingUncountedAndKeepEachProducersOrder) {
  CaptureRing ring(16 * 1024);  // small: some pushes find it full
  constexpr int kProducers = 4;
  constexpr uint64_t kPackets = 20000;
  std::vector<uint64_t> next(kProducers, 0);  // the writer's: each producer's next number
  uint64_t taken = 0, dropped = 0;
  std::thread writer([&] {
    while (ring.take([&](const CaptureRecord& r) {
      uint64_t n;
      ASSERT_EQ(r.data.size(), sizeof n + r.interfaceId * 8);
      std::memcpy(&n, r.data.data(), sizeof n);
      EXPECT_EQ(n, next[r.interfaceId] + r.dropCount);  // in order, the gap counted
      next[r.interfaceId] = n + 1;
      ++taken;
      dropped += r.dropCount;
    })) {
    }
  });
  std::vector<std::thread> producers;
  for (uint32_t p = 0; p < kProducers; ++p)
    producers.emplace_back([&ring, p] {
      std::vector<uint8_t> packet(8 + p * 8);
      for (uint64_t n = 0; n < kPackets; ++n) {
        std::memcpy(packet.data(), &n, sizeof n);
        ring.push({p, Direction::kInbound, n, packet, {}, false});
        if (n % 64 == 0) ring.publish();
      }
      ring.publish();
    });
  for (auto& t : producers) t.join();
  ring.stop();
  writer.join();
  // What was lost after a producer's last packet is counted, but in no packet.
  uint64_t lostAtTheEnd = 0;
  for (uint64_t n : next) lostAtTheEnd += kPackets - n;
  EXPECT_EQ(taken + ring.lost(), kProducers * kPackets);
  EXPECT_EQ(dropped + lostAtTheEnd, ring.lost());
  EXPECT_GT(taken, 0u);
}

class CaptureFilesTest : public ::testing::Test {
 protected:
  // A writer on FILE with one station and the host link.
  CaptureWriter::Settings settings(uint64_t sizeLimit, uint32_t keep) {
    CaptureWriter::Settings s;
    s.path = path;
    s.sizeLimit = sizeLimit;
    s.keep = keep;
    s.application = "txfile test";
    s.interfaces = {{kStationLinkType, "station 1 COM3", "slot 0"},
                    {kHostLinkLinkType, "host link", "exchange directory /x/TXT/"}};
    s.failed = [this](const std::string&, int error) { failure = error; };
    return s;
  }
  // Pushes `n` station packets of 200 bytes numbered from `first` (the number in their first
  // byte and their timestamp), after a site file; returns how many got in.
  static int pushPackets(CaptureWriter& w, int first, int n) {
    std::string site;
    appendFileRecord(site, HostRecordKind::kStartupFileRead, "基站.txt", 0, "1 COM3\r\n");
    const auto* s = reinterpret_cast<const uint8_t*>(site.data());
    int in = w.ring().push({1, Direction::kOutbound, 1, {s, site.size()}, {}, true});
    for (int i = first; i < first + n; ++i) {
      auto packet = bytes(200, 0);
      packet[0] = static_cast<uint8_t>(i);
      in += w.ring().push(
          {0, Direction::kInbound, static_cast<uint64_t>(1000 + i), packet, {}, false});
      if (i % 7 == 0) w.ring().publish();
    }
    return in;
  }

  testing::TempDir dir;
  const std::string path = dir.path() + "day.pcapng";
  int failure = 0;
};

TEST_F(CaptureFilesTest, RotatedFilesEachReadAloneAndTogetherHoldEveryPacketInOrder) {
  {
    CaptureWriter w(settings(3000, 0));
    ASSERT_EQ(w.start(), 0);
    ASSERT_EQ(pushPackets(w, 1, 60), 61);
    w.stop();
  }
  std::vector<uint64_t> stamps;
  uint32_t k = 0;
  while (::access(CaptureFiles::numberedName(path, k + 1).c_str(), F_OK) == 0) ++k;
  ASSERT_GE(k, 4u);
  for (;; --k) {  // oldest first: FILE.<k> ... FILE.1, FILE
    SCOPED_TRACE(k);
    const std::string name = CaptureFiles::numberedName(path, k);
    const auto f = readPcapngFile(name);
    EXPECT_TRUE(f->whole);
    EXPECT_EQ(f->sections, 1u);  // its own section header (a file starts with one), both interfaces
    EXPECT_EQ(f->interfaceNames, (std::vector<std::string>{"station 1 COM3", "host link"}));
    ASSERT_FALSE(f->packets.empty());
    EXPECT_EQ(f->packets[0].interface, 1u);  // the site file first
    EXPECT_NE(f->packets[0].data.find("1 COM3"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_LE(st.st_size, 3000);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto& p : f->packets)
      if (p.interface == 0) stamps.push_back(p.timestampNs);
    if (k == 0) break;
  }
  std::vector<uint64_t> expected;
  for (int i = 1; i <= 60; ++i) expected.push_back(1000 + static_cast<uint64_t>(i));
  EXPECT_EQ(stamps, expected);
  EXPECT_EQ(failure, 0);
}

TEST_F(CaptureFilesTest, OnlyTheNewestFilesAreKeptAndARestartMovesTheRunBeforeAlong) {
  testing::writeFile(path, "the run before");
  {
    CaptureWriter w(settings(0, 2));
    ASSERT_EQ(w.start(), 0);
  }
  EXPECT_EQ(testing::readFile(path + ".1"), "the run before");
  {
    CaptureWriter w(settings(3000, 3));
    ASSERT_EQ(w.start(), 0);
    ASSERT_EQ(pushPackets(w, 1, 60), 61);
  }
  EXPECT_EQ(testing::namesIn(dir.path()),
            (std::set<std::string>{"day.pcapng", "day.pcapng.1", "day.pcapng.2"}));
  // The newest: the last packet is in FILE.
  const auto newest = readPcapngFile(path);
  ASSERT_FALSE(newest->packets.empty());
  EXPECT_EQ(newest->packets.back().timestampNs, 1060u);
}

TEST_F(CaptureFilesTest, AFileThatCannotBeMadeIsSaidAtStartAndAFailedWriteEndsOnAWholeBlock) {
  CaptureWriter::Settings s = settings(0, 0);
  s.path = dir.path() + "no/such/folder/day.pcapng";
  EXPECT_EQ(CaptureWriter(s).start(), ENOENT);

  {
    CaptureWriter w(settings(0, 0));
    ASSERT_EQ(w.start(), 0);
    testing::FileSizeLimit limit(5000);
    pushPackets(w, 1, 60);  // the failed write ends the capture: later pushes find it stopped
    w.stop();
  }
  EXPECT_EQ(failure, EFBIG);
  const auto f = readPcapngFile(path);
  EXPECT_TRUE(f->whole);  // a write cut short by the limit was taken back
  EXPECT_EQ(f->interfaceNames.size(), 2u);
}

}  // namespace
}  // namespace txfile::watch
