// The capture file's pcapng blocks, byte for byte, and the txfile records its packets hold.

#include <gtest/gtest.h>

#include "common/hex_text.h"
#include "support/test_support.h"
#include "watch/capture_records.h"
#include "watch/pcapng_blocks.h"

namespace txfile::watch {
namespace {

using testing::bytesOf;

// Turns spaced hex such as "0A 0D" into a string of those raw bytes, so that expected blocks can
// be written byte by byte and compared with what the append functions put out.
std::string hex(std::string_view spacedHex) {
  const std::vector<uint8_t> b = bytesOf(spacedHex);
  return {b.begin(), b.end()};
}

TEST(PcapngBlocks, SectionHeaderNamesTheApplicationLittleEndian) {
  std::string out = "x";  // blocks are appended after what is there
  appendSectionHeader(out, "txfile 1.0");
  EXPECT_EQ(out, std::string("x").append(
                     hex("0A 0D 0D 0A  30 00 00 00  4D 3C 2B 1A  01 00 00 00"
                         "FF FF FF FF FF FF FF FF"
                         "04 00 0A 00  74 78 66 69 6C 65 20 31 2E 30 00 00"  // shb_userappl
                         "00 00 00 00  30 00 00 00")));
}

TEST(PcapngBlocks, InterfaceDescriptionHasNameDescriptionAndNanoseconds) {
  std::string out;
  appendInterfaceDescription(out, {kStationLinkType, "st 1", "slot 0"});
  EXPECT_EQ(out, hex("01 00 00 00  34 00 00 00  93 00 00 00  00 00 00 00"
                     "02 00 04 00  73 74 20 31"              // if_name, no padding needed
                     "03 00 06 00  73 6C 6F 74 20 30 00 00"  // if_description
                     "09 00 01 00  09 00 00 00"              // if_tsresol: 10^-9 s
                     "00 00 00 00  34 00 00 00"));
}

// Data of 5 bytes is padded to 8, the 2-byte comment to 4, and each option is a 4-byte
// code-and-length header plus its padded value. With the 28-byte fixed part, the 8-byte flags,
// 8-byte comment, 12-byte drop count, 4-byte end of options and 4-byte trailing length, this comes
// to 0x48 = 72.
TEST(PcapngBlocks, EnhancedPacketPadsDataAndCarriesFlagsCommentAndDropCount) {
  std::string out;
  appendEnhancedPacket(out, {3, 0x0000000123456789ull, Direction::kOutbound, hex("FD 01 FE 07 08"),
                             "\xC3\xA9", 0x1122334455667788ull});
  EXPECT_EQ(out, hex("06 00 00 00  48 00 00 00  03 00 00 00"
                     "01 00 00 00  89 67 45 23"              // timestamp: high, low
                     "05 00 00 00  05 00 00 00"              // captured, original
                     "FD 01 FE 07  08 00 00 00"              // data to 32 bits
                     "02 00 04 00  02 00 00 00"              // epb_flags: outbound
                     "01 00 02 00  C3 A9 00 00"              // opt_comment
                     "04 00 08 00  88 77 66 55 44 33 22 11"  // epb_dropcount
                     "00 00 00 00  48 00 00 00"));
}

// With no data, comment or drops, the block is 28 fixed bytes, the 8-byte epb_flags option, the
// 4-byte end of options and the 4-byte trailing length: 0x2C = 44.
TEST(PcapngBlocks, EmptyPacketWithoutCommentOrDropsKeepsOnlyItsFlags) {
  std::string out;
  appendEnhancedPacket(out, {0, 0, Direction::kInbound, {}, {}, 0});
  EXPECT_EQ(out, hex("06 00 00 00  2C 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"
                     "00 00 00 00  00 00 00 00"
                     "02 00 04 00  01 00 00 00  00 00 00 00  2C 00 00 00"));
}

// With kMaxOptionText - 1 single-byte characters, the three-byte character would end at
// kMaxOptionText + 2. The whole character is dropped rather than split, so the text stops at
// kMaxOptionText - 1, and padding keeps the block a multiple of 4 bytes.
TEST(PcapngBlocks, LongCommentIsCutAtACharacterBoundary) {
  std::string comment(kMaxOptionText - 1, 'a');
  comment += "\xE5\x9F\xBA";  // 基 would end two bytes past the limit
  std::string out;
  appendEnhancedPacket(out, {0, 0, Direction::kInbound, {}, comment, 0});
  // The comment option follows the 28-byte fixed part (no data here) and the 8-byte epb_flags
  // option. Its length is the little-endian 16 bits after its 2-byte code.
  const size_t commentAt = 28 + 8;
  const size_t length = static_cast<uint8_t>(out[commentAt + 2]) |
                        static_cast<size_t>(static_cast<uint8_t>(out[commentAt + 3])) << 8;
  EXPECT_EQ(length, kMaxOptionText - 1);
  EXPECT_EQ(out.size() % 4, 0u);
}

// Each case builds a record, checks its bytes, then decodes it back. In file records, the name's
// byte length comes just before the name: "基站.txt" is 6 + 4 = 10 bytes, hence 0A. Next is a 4-byte
// big-endian error (28 is 00 00 00 1C), then the content. Message records carry the error and an
// 8-byte big-endian lParam, so -2 becomes FF…FE.
TEST(CaptureRecords, HostRecordsByteForByteAndBack) {
  struct Case {
    const char* what;
    std::string record;
    std::string expected;
    HostRecord decoded;
  };
  auto file = [](HostRecordKind kind, std::string_view name, int32_t error,
                 std::string_view bytes) {
    std::string out;
    appendFileRecord(out, kind, name, error, bytes);
    return out;
  };
  auto message = [](HostRecordKind kind, int32_t error, int64_t lParam) {
    std::string out;
    appendMessageRecord(out, kind, error, lParam);
    return out;
  };
  // Built before the table, because appendRefusedDatagramRecord takes a reason and text rather
  // than the name, error and bytes the file lambda passes. Reason kOtherUser is written as the 4
  // bytes after the error.
  std::string refused;
  appendRefusedDatagramRecord(refused, RefusedDatagram::kOtherUser, "ab");
  const Case cases[] = {
      {"request",
       file(HostRecordKind::kRequestWritten, "T3.txt", 0, "KJ    005"),
       hex("01 00 00 06") + "T3.txt" + hex("00 00 00 00") + "KJ    005",
       {HostRecordKind::kRequestWritten, "T3.txt", 0, 0, 0, "KJ    005"}},
      {"unwritten request",
       file(HostRecordKind::kRequestWritten, "T1.txt", 28, ""),
       hex("01 00 00 06") + "T1.txt" + hex("00 00 00 1C"),
       {HostRecordKind::kRequestWritten, "T1.txt", 28, 0, 0, ""}},
      {"start-up file",
       file(HostRecordKind::kStartupFileRead, "基站.txt", 0, "1 COM3"),
       hex("07 00 00 0A") + "基站.txt" + hex("00 00 00 00") + "1 COM3",
       {HostRecordKind::kStartupFileRead, "基站.txt", 0, 0, 0, "1 COM3"}},
      {"login request",
       file(HostRecordKind::kLoginRequestWritten, "DL.txt", 0, "\xD5\xC5 pw 1"),
       hex("05 00 00 06") + "DL.txt" + hex("00 00 00 00 D5 C5 20 2A 2A 2A 2A"),
       {HostRecordKind::kLoginRequestWritten, "DL.txt", 0, 0, 0, "\xD5\xC5 ****"}},
      {"posted",
       message(HostRecordKind::kMessagePosted, 111, -2),
       hex("02 00 00 00  00 00 00 6F  FF FF FF FF FF FF FF FE"),
       {HostRecordKind::kMessagePosted, "", 111, -2, 0, ""}},
      {"received",
       message(HostRecordKind::kMessageReceived, 0, 0x0102030405060708),
       hex("03 00 00 00  00 00 00 00  01 02 03 04 05 06 07 08"),
       {HostRecordKind::kMessageReceived, "", 0, 0x0102030405060708, 0, ""}},
      {"refused",
       refused,
       hex("09 00 00 00  00 00 00 00  00 00 00 04  61 62"),
       {HostRecordKind::kDatagramRefused, "", 0, 0, 4, "ab"}},
  };
  // Every field is decoded and compared. For the login request this includes the masked content,
  // so the password is absent from both the record and its decoding.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.record, c.expected);
    const auto d = decodeHostRecord(c.record);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, c.decoded.kind);
    EXPECT_EQ(d->name, c.decoded.name);
    EXPECT_EQ(d->error, c.decoded.error);
    EXPECT_EQ(d->lParam, c.decoded.lParam);
    EXPECT_EQ(d->reason, c.decoded.reason);
    EXPECT_EQ(d->content, c.decoded.content);
  }
}

// Each input breaks one rule. These are: empty; shorter than a header; kind bytes 00 or 0A, which
// match none of the cases above; a nonzero second byte; a name length of 5 with only 6 bytes after
// the header, too few for the name and the 4-byte error; message records of 9 and 17 bytes rather
// than 16; and a refused record cut inside its reason.
TEST(CaptureRecords, BrokenRecordsDoNotDecode) {
  for (const std::string& bad :
       {hex(""), hex("01 00 00"), hex("00 00 00 00 00 00 00 00"), hex("0A 00 00 00 00 00 00 00"),
        hex("01 01 00 00 00 00 00 00"), hex("01 00 00 05 41 42 00 00 00 00"),
        hex("02 00 00 00 00 00 00 00 01"),
        hex("03 00 00 00 00 00 00 00 01 02 03 04 05 06 07 08 09"),
        hex("09 00 00 00 00 00 00 00 00 01")}) {
    // The bytes are traced as spaced hex because most of them are not printable.
    SCOPED_TRACE(toSpacedHex({reinterpret_cast<const uint8_t*>(bad.data()), bad.size()}));
    EXPECT_FALSE(decodeHostRecord(bad));
  }
}

// Everything up to and including the first space is kept, and all that follows becomes "****",
// whatever its length. A request with no space is hidden entirely.
TEST(CaptureRecords, PasswordIsNeverKept) {
  EXPECT_EQ(maskedLoginRequest("zhang secret"), "zhang ****");
  EXPECT_EQ(maskedLoginRequest(" "), " ****");
  EXPECT_EQ(maskedLoginRequest("a b c"), "a ****");  // a password with a space
  EXPECT_EQ(maskedLoginRequest("nospace"), "****");  // not what the gateway writes: all hidden
}

// The kind is printed as a number on failure, since the enum has no printer.
TEST(CaptureRecords, DirectionsOfTheKinds) {
  using K = HostRecordKind;
  constexpr auto in = Direction::kInbound, out = Direction::kOutbound;
  const std::pair<K, Direction> kinds[] = {
      {K::kRequestWritten, out},  {K::kMessagePosted, out},       {K::kMessageReceived, in},
      {K::kReplyRead, in},        {K::kLoginRequestWritten, out}, {K::kLoginAnswerRead, in},
      {K::kStartupFileRead, out}, {K::kTableFileRead, out},       {K::kDatagramRefused, in}};
  for (auto [kind, direction] : kinds)
    EXPECT_EQ(hostRecordDirection(kind), direction) << static_cast<int>(kind);
}

// The name is "station <n> COM<port>", optionally followed by a space and a device path. The path
// may itself hold spaces, and the parse keeps all of it. A port may be negative, but the parse
// rejects a negative station, a missing station number, trailing characters after the port or
// slot, and a slot without its number.
TEST(CaptureRecords, InterfaceNamesAndBack) {
  EXPECT_EQ(stationInterfaceName(2, 4, "/dev/serial/by-id/usb-x port0"),
            "station 2 COM4 /dev/serial/by-id/usb-x port0");
  EXPECT_EQ(stationInterfaceDescription(1), "slot 1");
  const auto s = parseStationInterface("station 2 COM4 /dev/serial/by-id/usb-x port0", "slot 1");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->stationNumber, 2);
  EXPECT_EQ(s->portNumber, 4);
  EXPECT_EQ(s->devicePath, "/dev/serial/by-id/usb-x port0");
  EXPECT_EQ(s->slot, 1);
  // A port without a device has no path.
  EXPECT_EQ(stationInterfaceName(1, -3, ""), "station 1 COM-3");
  const auto noDevice = parseStationInterface("station 1 COM-3", "slot 0");
  ASSERT_TRUE(noDevice);
  EXPECT_EQ(noDevice->portNumber, -3);
  EXPECT_EQ(noDevice->devicePath, "");
  for (auto [name, description] : {std::pair{"station 1 COM3x", "slot 0"},
                                   {"station COM3", "slot 0"},
                                   {"station 1 COM3", "slot"},
                                   {"station 1 COM3", "slot 0 "},
                                   {"host link", "slot 0"},
                                   {"station -1 COM3", "slot 0"}})
    EXPECT_FALSE(parseStationInterface(name, description)) << name << " / " << description;

  // The host link's description is "exchange directory " followed by the directory. Parsing needs
  // both the name "host link" and that prefix, and returns what follows the prefix.
  EXPECT_EQ(hostLinkInterfaceDescription("/home/r/TXT/"), "exchange directory /home/r/TXT/");
  EXPECT_EQ(parseHostLinkInterface("host link", "exchange directory /home/r/TXT/"), "/home/r/TXT/");
  EXPECT_FALSE(parseHostLinkInterface("host link", "/home/r/TXT/"));
  EXPECT_FALSE(parseHostLinkInterface("station 1 COM3", "exchange directory /x"));
}

TEST(CaptureRecords, ApplicationIsTxfileAndItsVersion) {
  // A size above 7, the length of "txfile ", means a version follows the prefix.
  EXPECT_TRUE(captureApplication().starts_with("txfile "));
  EXPECT_GT(captureApplication().size(), 7u);
}

}  // namespace
}  // namespace txfile::watch
