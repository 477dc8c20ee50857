// Reading pcapng files: the gateway's own captures, pcapng of any other writer (either byte
// order, several sections, other time resolutions, simple packets, blocks nobody reads here),
// and files that are cut, corrupt or not pcapng at all, which end with an error at an offset.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "watch/capture_reader.h"
#include "watch/capture_records.h"
#include "watch/pcapng_blocks.h"
#include "watch/pcapng_reader.h"

namespace txfile::watch {
namespace {

// Blocks of any pcapng writer, in either byte order, built by hand.
class Writer {
 public:
  // The byte order chosen here governs every field written through n16 and n32, so the same calls
  // build either a little-endian or a big-endian file.
  explicit Writer(bool bigEndian = false) : big_(bigEndian) {}

  // Writes a section header block: the byte-order magic goes through n32, so a reader finds it in
  // this writer's order; then version major.0 and an all-ones 64-bit section length. The
  // application is added as option 4 only when it is given, and the option list always ends with
  // option 0.
  Writer& section(std::string_view application = {}, uint16_t major = 1) {
    std::string body = n32(0x1A2B3C4D) + n16(major) + n16(0) + n32(0xFFFFFFFF) + n32(0xFFFFFFFF);
    if (!application.empty()) body += option(4, application);
    return block(0x0A0D0D0A, body + option(0, {}));
  }
  // Writes an interface description block of type 1: link type, two reserved bytes, snap length,
  // the name as option 2 and the description as option 3. extraOptions is spliced in ahead of the
  // end option, which is how the tests add timestamp resolution and offset.
  Writer& interface(uint16_t linkType, std::string_view name, std::string_view description,
                    std::string extraOptions = {}, uint32_t snap = 0) {
    return block(1, n16(linkType) + n16(0) + n32(snap) + option(2, name) + option(3, description) +
                        extraOptions + option(0, {}));
  }
  // Writes an enhanced packet block of type 6 with the 64-bit timestamp split into high then low
  // 32 bits. Captured and original length are both the data's size, so this writer cannot express
  // a cut packet.
  Writer& packet(uint32_t interface, uint64_t units, std::string_view data, uint32_t flags = 1,
                 std::string_view comment = {}, uint64_t drops = 0) {
    std::string body = n32(interface) + n32(static_cast<uint32_t>(units >> 32)) +
                       n32(static_cast<uint32_t>(units)) + n32(static_cast<uint32_t>(data.size())) +
                       n32(static_cast<uint32_t>(data.size())) + padded(data);
    body += option(2, n32(flags));
    if (!comment.empty()) body += option(1, comment);
    // The drop count is one 64-bit value written as two 32-bit halves, low half first for
    // little-endian and high half first for big-endian; drops 3 little-endian gives n32(3) +
    // n32(0).
    if (drops)
      body += option(4, n32(static_cast<uint32_t>(big_ ? 0 : drops)) +
                            n32(static_cast<uint32_t>(big_ ? drops : 0)));
    return block(6, body + option(0, {}));
  }
  // A simple packet block carries only the original length and the data, with no captured length,
  // so a reader takes the data from the block's own length: "wxyz" with original 6 comes back as
  // four bytes of six.
  Writer& simple(std::string_view data, uint32_t original) {
    return block(3, n32(original) + padded(data));
  }
  // The total length counts the body plus 12 bytes (type, leading length and trailing length), so
  // an empty body gives 12. It is written twice, and corrupting the copy at the end is what the
  // trailer case tests.
  Writer& block(uint32_t type, const std::string& body) {
    const auto length = static_cast<uint32_t>(body.size() + 12);
    out += n32(type) + n32(length) + body + n32(length);
    return *this;
  }
  // The length field holds the unpadded size while the value itself is padded to 4 bytes; a 3-byte
  // name gives length 3 and 4 bytes of value.
  std::string option(uint16_t code, std::string_view value) const {
    return n16(code) + n16(static_cast<uint16_t>(value.size())) + padded(value);
  }
  std::string n16(uint16_t v) const {
    char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    if (big_) std::swap(b[0], b[1]);
    return {b, 2};
  }
  // Built from two n16 halves, so a single swap in n16 plus the order of the halves covers both
  // byte orders.
  std::string n32(uint32_t v) const {
    return big_ ? n16(static_cast<uint16_t>(v >> 16)) + n16(static_cast<uint16_t>(v))
                : n16(static_cast<uint16_t>(v)) + n16(static_cast<uint16_t>(v >> 16));
  }
  // Pads to the next multiple of 4: 3 bytes gain 1 zero, 4 bytes gain none, and an empty view
  // stays empty.
  static std::string padded(std::string_view v) {
    return std::string(v).append((4 - v.size() % 4) % 4, '\0');
  }

  // Public so that tests can copy a writer, measure offsets into the file and flip single bytes in
  // it.
  std::string out;

 private:
  bool big_;
};

// Pulls packets until next() yields nothing; whether that came from a clean end or from an error
// is left to the caller to check through error().
std::vector<PcapngPacket> readAll(PcapngReader& r) {
  std::vector<PcapngPacket> out;
  while (auto p = r.next()) out.push_back(std::move(*p));
  return out;
}

// Round trip through the gateway's own append functions: the nanosecond timestamp, the drop count
// and the comment must come back unchanged, and the outbound direction must read as flags 2.
TEST(PcapngReader, ReadsWhatTheGatewaysWriterWrites) {
  std::string file;
  appendSectionHeader(file, "txfile 9.9");
  appendInterfaceDescription(file, {kStationLinkType, "station 1 COM3", "slot 0"});
  appendEnhancedPacket(file, {0, 1'700'000'000'123'456'789ull, Direction::kOutbound,
                              std::string_view("\xFD\x0D\x01", 3), "port back", 7});
  PcapngReader r(file);
  const auto packets = readAll(r);
  ASSERT_FALSE(r.error()) << r.error()->text();
  ASSERT_EQ(packets.size(), 1u);
  const PcapngPacket& p = packets[0];
  EXPECT_EQ(p.number, 1u);
  EXPECT_EQ(p.timestampNs, 1'700'000'000'123'456'789ull);
  EXPECT_EQ(p.data, std::string_view("\xFD\x0D\x01", 3));
  EXPECT_EQ(p.originalLength, 3u);
  EXPECT_EQ(p.flags, 2u);
  EXPECT_EQ(p.dropCount, 7u);
  ASSERT_EQ(p.comments.size(), 1u);
  EXPECT_EQ(p.comments[0], "port back");
  EXPECT_EQ(r.applications(), std::vector<std::string>{"txfile 9.9"});
  ASSERT_EQ(r.interfaces().size(), 1u);
  EXPECT_EQ(r.interfaces()[0].name, "station 1 COM3");
  EXPECT_EQ(r.interfaces()[0].description, "slot 0");
  EXPECT_EQ(r.interfaces()[0].linkType, kStationLinkType);
}

TEST(PcapngReader, OtherWritersSectionsByteOrdersResolutionsAndBlocks) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    Writer w(big);
    // Without if_tsresol the first interface counts microseconds, so 1'500'000'000'000'001 units
    // become that value times 1000 in nanoseconds. In the second section, 0x8A has its top bit set
    // and means 2^-10 s, so 3072 units are 3 s. 0x03 means 10^-3 s, so 2048 units are 2.048 s, and
    // the 10 s if_tsoffset brings that to 12.048 s.
    w.section("tcpdump")
        .interface(1, "lo", "")            // microseconds: no if_tsresol
        .block(5, std::string(8, '\x55'))  // interface statistics: skipped
        .packet(0, 1'500'000'000'000'001ull, "abc", 1, "first", 3)
        .block(0x0BAD, std::string(4, '\0'))  // unknown: skipped
        .simple("wxyz", 6)                    // cut to the block's four bytes
        .section("other")
        .interface(147, "a", "", w.option(9, std::string(1, '\x8A')))  // 2^-10 s
        .interface(148, "b", "",
                   w.option(9, std::string(1, '\x03')) +  // ms, 10 s later
                       w.option(14, w.n32(big ? 0 : 10) + w.n32(big ? 10 : 0)))
        .packet(1, 2048, "", 2)
        .packet(0, 3072, "d");
    PcapngReader r(w.out);
    const auto p = readAll(r);
    ASSERT_FALSE(r.error()) << r.error()->text();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].timestampNs, 1'500'000'000'000'001'000ull);
    EXPECT_EQ(p[0].data, "abc");
    EXPECT_EQ(p[0].flags, 1u);
    EXPECT_EQ(p[0].dropCount, 3u);
    EXPECT_EQ(p[0].comments, std::vector<std::string_view>{"first"});
    EXPECT_FALSE(p[1].hasTimestamp);
    EXPECT_EQ(p[1].data, "wxyz");
    EXPECT_EQ(p[1].originalLength, 6u);
    EXPECT_EQ(p[2].interface, 2u);  // interfaces are numbered anew in each section
    EXPECT_EQ(p[2].timestampNs, 10'000'000'000ull + 2'048'000'000ull);
    EXPECT_EQ(p[2].flags, 2u);
    EXPECT_EQ(p[3].interface, 1u);
    EXPECT_EQ(p[3].timestampNs, 3'000'000'000ull);  // 3072 / 1024 s
    EXPECT_EQ(p[3].number, 4u);
    EXPECT_EQ(r.interfaces()[1].section, 1u);
    EXPECT_EQ(r.applications(), (std::vector<std::string>{"tcpdump", "other"}));
  }
}

// packetAt is where the first block after the interface starts, so every offset below is measured
// from it. In a packet block, +4 is the low byte of the total length (0x22 = 34, not a multiple of
// 4) and +20 is the low byte of the captured length. In the overrun interface block, the name
// option starts at +16 and claims 40 bytes where only "abcd" follows.
TEST(PcapngReader, FaultsAreNamedWithTheirOffset) {
  Writer ok;
  ok.section().interface(147, "a", "");
  const size_t packetAt = ok.out.size();
  struct Case {
    const char* what;
    std::string file;
    size_t offset;
    std::string says;
    bool truncated;
  };
  Writer withPacket = ok;
  withPacket.packet(0, 0, "abcd");
  std::string badTrailer = withPacket.out;
  badTrailer[badTrailer.size() - 4] ^= 4;
  std::string unknownInterface = Writer(ok).packet(5, 0, "x").out;
  std::string oddLength = withPacket.out;
  oddLength[packetAt + 4] = 0x22;
  std::string overlongData = withPacket.out;
  overlongData[packetAt + 20] = 0x40;  // captured length 64 in a block with room for far less
  Writer overrun = ok;
  overrun.block(1, overrun.n16(147) + overrun.n16(0) + overrun.n32(0) + overrun.n16(2) +
                       overrun.n16(40) + "abcd");
  const Case cases[] = {
      {"empty", "", 0, "the file is empty", false},
      {"text", "hello, this is not a capture\n", 0, "not a pcapng file", false},
      {"pcap", std::string("\xD4\xC3\xB2\xA1\x02\x00\x04\x00", 8), 0, "a pcap file, not pcapng",
       false},
      {"bad magic", std::string("\x0A\x0D\x0D\x0A\x1C\0\0\0\x11\x22\x33\x44", 12), 0,
       "byte-order magic", false},
      {"version 2", Writer().section({}, 2).out, 0, "pcapng version 2.0", false},
      {"trailer", badTrailer, packetAt, "length at its end differs", false},
      {"no interface", unknownInterface, packetAt, "interface 5, which its section has not", false},
      {"odd length", oddLength, packetAt, "a multiple of 4", false},
      {"data past the block", overlongData, packetAt, "a packet of 64 bytes", false},
      {"option past the block", overrun.out, packetAt + 16, "runs past the end", false},
      {"cut in a block", withPacket.out.substr(0, withPacket.out.size() - 5), packetAt,
       "the file ends", true},
      {"cut in a header", withPacket.out + "\x06\0", withPacket.out.size(), "the file ends", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PcapngReader r(c.file);
    readAll(r);
    ASSERT_TRUE(r.error());
    EXPECT_EQ(r.error()->offset, c.offset);
    EXPECT_NE(r.error()->what.find(c.says), std::string::npos) << r.error()->what;
    EXPECT_EQ(r.error()->truncated, c.truncated);
    EXPECT_EQ(r.error()->text().rfind("at byte " + std::to_string(c.offset) + ": ", 0), 0u);
  }
}

// Cutting at every length from 1 byte short of the whole file proves two things. A cut exactly on
// a block boundary reads as a shorter file with no error. Any other cut is reported as truncated
// at or before the cut. The second packet's block is never complete, so at most the first packet
// is returned.
TEST(PcapngReader, AFileCutAnywhereGivesItsWholeBlocksThenSaysWhere) {
  Writer w;
  w.section("x");
  const size_t interfaceAt = w.out.size();
  w.interface(147, "a", "");
  const size_t firstAt = w.out.size();
  w.packet(0, 1, "one");
  const size_t secondAt = w.out.size();
  w.packet(0, 2, "two", 2, "c");
  for (size_t n = 1; n < w.out.size(); ++n) {
    SCOPED_TRACE(n);
    PcapngReader r(std::string_view(w.out).substr(0, n));
    const auto p = readAll(r);
    EXPECT_EQ(p.size(), n >= secondAt ? 1u : 0u);
    if (n == interfaceAt || n == firstAt || n == secondAt) {
      EXPECT_FALSE(r.error());  // a file of fewer blocks
      continue;
    }
    ASSERT_TRUE(r.error());
    EXPECT_TRUE(r.error()->truncated);
    EXPECT_LE(r.error()->offset, n);
  }
}

// A capture of the gateway: two stations, the host link, and an interface of another tool.
std::string gatewayCapture(std::string_view firstBytes = "\xFD\x0F") {
  // Interfaces get indexes in order: 0 station 1, 1 eth0, 2 host link, 3 station 2. The packets
  // use those indexes, and firstBytes lets two files made by this function be told apart.
  std::string f;
  appendSectionHeader(f, "txfile 1.3.0");
  appendInterfaceDescription(f, {kStationLinkType, "station 1 COM3 /dev/ttyUSB0", "slot 0"});
  appendInterfaceDescription(f, {1, "eth0", ""});
  appendInterfaceDescription(f, {kHostLinkLinkType, "host link", "exchange directory /srv/TXT/"});
  appendInterfaceDescription(f, {kStationLinkType, "station 2 COM4", "slot 1"});
  std::string record;
  appendFileRecord(record, HostRecordKind::kStartupFileRead, "基站.txt", 0, "1 x 3\r\n");
  appendEnhancedPacket(f, {2, 100, Direction::kOutbound, record, {}, 0});
  appendEnhancedPacket(f, {0, 200, Direction::kInbound, firstBytes, {}, 0});
  appendEnhancedPacket(f, {1, 300, Direction::kInbound, "ethernet", {}, 0});
  appendEnhancedPacket(f, {3, 400, Direction::kInbound, {}, "port lost: read() failed", 2});
  return f;
}

// The host record maps to station -1 and station 2's interface to slot 1. The eth0 packet is
// dropped with a warning, yet numbering still counts from the file, so station 1's packet is
// number 2.
TEST(CaptureReader, StationsHostLinkAndPacketsOfTheGatewaysCapture) {
  const std::string one = gatewayCapture();
  std::string error;
  const auto c = readCapture({{"day.pcapng", one}}, &error);
  ASSERT_TRUE(c) << error;
  ASSERT_EQ(c->stations.size(), 2u);
  EXPECT_EQ(c->stations[0].stationNumber, 1);
  EXPECT_EQ(c->stations[0].portNumber, 3);
  EXPECT_EQ(c->stations[1].slot, 1);
  EXPECT_TRUE(c->hostLink);
  EXPECT_EQ(c->exchangeDirectory, "/srv/TXT/");
  EXPECT_EQ(c->applications, std::vector<std::string>{"txfile 1.3.0"});
  ASSERT_EQ(c->packets.size(), 3u);  // eth0's packet is left out
  EXPECT_EQ(c->packets[0].station, -1);
  ASSERT_TRUE(c->packets[0].host);
  EXPECT_EQ(c->packets[0].host->name, "基站.txt");
  EXPECT_EQ(c->packets[1].station, 0);
  EXPECT_EQ(c->packets[1].bytes, "\xFD\x0F");
  EXPECT_EQ(c->packets[1].number, 2u);
  EXPECT_EQ(c->packets[2].station, 1);
  EXPECT_EQ(c->packets[2].comment, "port lost: read() failed");
  EXPECT_EQ(c->packets[2].lostBefore, 2u);
  ASSERT_EQ(c->warnings.size(), 1u);
  EXPECT_NE(c->warnings[0].find("\"eth0\""), std::string::npos);
}

// Each file holds three usable packets, and cutting the last 3 bytes loses the second file's final
// packet, so 3 + 2 = 5. The stations are merged, and the cut becomes a warning, not an error.
TEST(CaptureReader, RotatedFilesAreOneTimelineAndACutOneIsReadUpToItsCut) {
  const std::string first = gatewayCapture("\x01");
  const std::string second = gatewayCapture("\x02");
  std::string error;
  const auto c =
      readCapture({{"day.pcapng", first},
                   {"day.pcapng1", std::string_view(second).substr(0, second.size() - 3)}},
                  &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->stations.size(), 2u);  // the same two stations in both files
  ASSERT_EQ(c->packets.size(), 5u);   // the second file's last packet is cut off
  EXPECT_EQ(c->packets[4].file, 1u);
  EXPECT_EQ(c->packets[4].bytes, "\x02");
  EXPECT_NE(c->warnings.back().find("day.pcapng1 at byte"), std::string::npos)
      << c->warnings.back();
  EXPECT_NE(c->warnings.back().find("read up to there"), std::string::npos);
}

// A file with no gateway interface, an empty file and a trailing block claiming 14 bytes are all
// errors, each prefixed with the file's name and, where there is one, the byte offset.
TEST(CaptureReader, ForeignOrBrokenFilesAreErrorsNamingFileAndOffset) {
  Writer foreign;
  foreign.section("dumpcap").interface(1, "lo", "").packet(0, 1, "ethernet frame");
  std::string corrupt = gatewayCapture();
  const size_t corruptAt = corrupt.size();
  corrupt += std::string("\x06\0\0\0\x0E\0\0\0\0\0\0\0\0\0\0\0", 16);  // 14 bytes long?
  for (auto [bytes, says] :
       {std::pair<std::string, std::string>{foreign.out,
                                            "lo.pcapng holds no interface of the gateway"},
        {"", "lo.pcapng at byte 0: the file is empty"},
        {corrupt, "lo.pcapng at byte " + std::to_string(corruptAt) + ": a block of type 6"}}) {
    std::string error;
    EXPECT_FALSE(readCapture({{"lo.pcapng", bytes}}, &error));
    EXPECT_EQ(error.rfind(says, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace txfile::watch
