// txfile-capture-sample [--garbage] FILE: writes a small capture of a radio day in the gateway's
// capture format, for the dissector's end-to-end test (tests/e2e/capture_dissector_test.py),
// which knows the packets by their order: two stations and the host link; data frames of every
// message type with their acknowledgements, a resend, a duplicate and a repeat the filter has
// forgotten, a frame the gateway left unacknowledged, a wrong checksum, a short frame, skipped
// bytes, port events, a drop count, and host records of every kind. Frames are made with the
// simulators' encoder, never the gateway's.
// With --garbage it writes what no dissector may stumble over instead: every packet of the
// sample cut at every length, and random packets (random bytes, random bytes in the shape of
// a frame, host records of every kind with random contents), from a fixed seed.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "sim/handset_message.h"
#include "sim/station_frame.h"
#include "watch/capture_records.h"
#include "watch/pcapng_blocks.h"

namespace txfile {
namespace {

using sim::Frame;
using watch::Direction;
using watch::HostRecordKind;
using Bytes = std::vector<uint8_t>;

constexpr Address kOwn{0, 0, 0, 0};
constexpr Address kHandset5{0x12, 0x34, 0x56, 0x78};
constexpr Address kHandset7{0xA0, 0x00, 0x00, 0x07};
constexpr uint32_t kStation1 = 0, kStation2 = 1, kHost = 2;
constexpr uint64_t kSecond = 1'000'000'000;

Bytes gbkBytes(std::string_view utf8) {
  const std::string g = utf8ToGbk(utf8);
  return {g.begin(), g.end()};
}

void append(Bytes& to, const Bytes& more) {
  to.insert(to.end(), more.begin(), more.end());
}

class Capture {
 public:
  Capture() {
    watch::appendSectionHeader(out_, watch::captureApplication());
    describe(watch::kStationLinkType, watch::stationInterfaceName(1, 3, "/dev/pts/5"),
             watch::stationInterfaceDescription(0));
    describe(watch::kStationLinkType,
             watch::stationInterfaceName(2, 4, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"),
             watch::stationInterfaceDescription(1));
    describe(watch::kHostLinkLinkType, std::string(watch::kHostLinkInterfaceName),
             watch::hostLinkInterfaceDescription("/srv/restaurant/TXT/"));
  }

  void wait(uint64_t ns) { now_ += ns; }
  // While on, each packet is written cut at every length from 0 to its own, instead.
  void cutEveryPacket(bool on) { cut_ = on; }

  void bytes(uint32_t interface, Direction d, const Bytes& b, std::string_view comment = {},
             uint64_t drops = 0) {
    for (size_t n = cut_ ? 0 : b.size(); n <= b.size(); ++n) {
      now_ += 10'000'000;  // 10 ms between packets unless waited for
      watch::appendEnhancedPacket(
          out_, {interface, now_, d, {reinterpret_cast<const char*>(b.data()), n}, comment, drops});
    }
  }
  // A data frame from a handset and, unless the gateway's queue was full, its acknowledgement.
  void fromHandset(uint32_t station, const Address& from, uint8_t seq, const Bytes& message,
                   bool acknowledged = true) {
    bytes(station, Direction::kInbound,
          sim::encodeFrame({sim::kKindData, seq, kOwn, from, message}));
    if (acknowledged) bytes(station, Direction::kOutbound, ack(seq, from, kOwn));
  }
  // A data frame of the gateway, acknowledged by the handset.
  void toHandset(uint32_t station, const Address& to, uint8_t seq, const Bytes& message) {
    bytes(station, Direction::kOutbound,
          sim::encodeFrame({sim::kKindData, seq, to, kOwn, message}));
    bytes(station, Direction::kInbound, ack(seq, kOwn, to));
  }
  static Bytes ack(uint8_t seq, const Address& to, const Address& from) {
    return sim::encodeFrame({sim::kKindAck, seq, to, from, {}});
  }

  void file(HostRecordKind kind, std::string_view name, std::string_view content, int error = 0) {
    std::string r;
    watch::appendFileRecord(r, kind, name, error, utf8ToGbk(content));
    host(kind, r);
  }
  void message(HostRecordKind kind, int64_t lParam, int error = 0) {
    std::string r;
    watch::appendMessageRecord(r, kind, error, lParam);
    host(kind, r);
  }
  void refused(watch::RefusedDatagram reason, const Bytes& datagram) {
    std::string r;
    watch::appendRefusedDatagramRecord(
        r, reason, {reinterpret_cast<const char*>(datagram.data()), datagram.size()});
    host(HostRecordKind::kDatagramRefused, r);
  }

  bool save(const char* path) const {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool written = std::fwrite(out_.data(), 1, out_.size(), f) == out_.size();
    return std::fclose(f) == 0 && written;
  }

 private:
  void describe(uint16_t linkType, const std::string& name, const std::string& description) {
    watch::appendInterfaceDescription(out_, {linkType, name, description});
  }
  void host(HostRecordKind kind, const std::string& record) {
    bytes(kHost, watch::hostRecordDirection(kind), Bytes(record.begin(), record.end()));
  }

  std::string out_;
  uint64_t now_ = 1'700'000'000 * kSecond;
  bool cut_ = false;
};

Bytes powerOnReply(uint8_t counter, uint8_t handset) {
  Bytes m = sim::messageHead(sim::kPowerOnReply, counter, 1, 1, handset);
  append(m, {24, 5, 17, 12, 30, 45});
  append(m, gbkBytes("      测试酒店      "));
  append(m, gbkBytes("20240517123045"));
  m.push_back(0x01);
  return m;
}

Bytes reply(uint8_t counter, uint8_t handset, uint8_t app, uint8_t pages, uint8_t page,
            std::string_view text) {
  Bytes m = sim::messageHead(sim::kReply, counter, 1, 1, handset);
  append(m, {app, pages, page});
  append(m, gbkBytes(text));
  return m;
}

Bytes withHead(uint8_t type, uint8_t counter, uint16_t total, uint16_t number, uint8_t handset,
               const Bytes& body) {
  Bytes m = sim::messageHead(type, counter, total, number, handset);
  append(m, body);
  return m;
}

void record(Capture& c) {
  // 1-2: handset 005 switches on at station 1; 3-5: the reply, resent once, then acknowledged.
  c.fromHandset(kStation1, kHandset5, 0x10, sim::powerOnRequest(1, 5));
  c.bytes(kStation1, Direction::kOutbound,
          sim::encodeFrame({sim::kKindData, 1, kHandset5, kOwn, powerOnReply(1, 5)}));
  c.wait(190'000'000);
  c.bytes(kStation1, Direction::kOutbound,
          sim::encodeFrame({sim::kKindData, 1, kHandset5, kOwn, powerOnReply(1, 5)}));
  c.bytes(kStation1, Direction::kInbound, Capture::ack(1, kOwn, kHandset5));
  // 6-7: the power-on notice to the host.
  c.file(HostRecordKind::kRequestWritten, "T1.txt", "KJ    005");
  c.message(HostRecordKind::kMessagePosted, 1);
  // 8-9: the power-on request again (its acknowledgement was lost): a duplicate.
  c.fromHandset(kStation1, kHandset5, 0x10, sim::powerOnRequest(1, 5));

  // 10-13: an order in two frames; 14-17: the host's part; 18-19: the reply.
  Bytes order = gbkBytes("0012345D0000001A01桌号01   ");
  for (int i = 0; i < 5; ++i) {
    append(order, gbkBytes("10001"));
    append(order, {0x02, 'A', '1', ' '});
    append(order, Bytes(11, ' '));
  }
  const auto frames = sim::commonRequest(2, 5, 8, 1, order);
  c.fromHandset(kStation1, kHandset5, 0x11, frames.at(0));
  c.fromHandset(kStation1, kHandset5, 0x12, frames.at(1));
  c.file(HostRecordKind::kRequestWritten, "T1.txt", "DC   005\r\n");
  c.message(HostRecordKind::kMessagePosted, 1);
  c.message(HostRecordKind::kMessageReceived, 1);
  c.file(HostRecordKind::kReplyRead, "R1.txt", "DC   005\r\n1 点菜成功\r\n");
  c.toHandset(kStation1, kHandset5, 2, reply(2, 5, 8, 1, 1, "1 点菜成功          "));
  // 20-21: a page request; 22-23: a short reply (AppID 0).
  c.fromHandset(kStation1, kHandset5, 0x13, sim::pageRequest(4, 5, 8, 2));
  c.toHandset(kStation1, kHandset5, 3, withHead(sim::kReplyShort, 3, 1, 1, 5, gbkBytes("好")));

  // 24-35: a download of table 3 in one frame of two records.
  c.message(HostRecordKind::kMessagePosted, 11);
  c.message(HostRecordKind::kMessageReceived, 11);
  c.file(HostRecordKind::kTableFileRead, "菜品类别表.txt", "01 凉菜\r\n02 热菜\r\n");
  c.toHandset(kStation1, kHandset5, 4, withHead(sim::kFileStartReq, 1, 1, 1, 5, {3, 10}));
  c.fromHandset(kStation1, kHandset5, 0x14, sim::fileStartCnf(5, 5));
  Bytes records = {3, 2};
  append(records, gbkBytes("01 凉菜     02 热菜     "));
  const Bytes transfer = withHead(sim::kFileTransferReq, 1, 1, 1, 5, records);
  c.toHandset(kStation1, kHandset5, 5, transfer);
  c.fromHandset(kStation1, kHandset5, 0x15, sim::fileTransferCnf(6, 5, transfer, 1));
  // 36-39: the end exchange.
  c.toHandset(kStation1, kHandset5, 6, withHead(sim::kFileEndReq, 1, 1, 1, 5, {}));
  c.fromHandset(kStation1, kHandset5, 0x16, sim::fileEndCnf(7, 5));

  // 40-43: a test frame and its confirmation; 44-47: the handset's test request and answer;
  // 48-49: a link test; 50-51: a message nothing takes.
  Bytes words;
  for (int i = 0; i < 10; ++i) append(words, {0x00, 0x07});
  const Bytes testFrame = withHead(sim::kTestFrame, 7, 0xFFFF, 7, 5, words);
  c.toHandset(kStation1, kHandset5, 7, testFrame);
  c.fromHandset(kStation1, kHandset5, 0x17, sim::testCnf(8, 5, testFrame));
  c.fromHandset(kStation1, kHandset5, 0x18, sim::testRequest(9, 5, 12, 0x41, 0x0102, 0x0304));
  c.toHandset(kStation1, kHandset5, 8,
              withHead(sim::kTestAnswer, 8, 0x0102, 0x0304, 5, Bytes(5, 0x41)));
  c.fromHandset(kStation1, kHandset5, 0x19, sim::linkTestRequest());
  c.fromHandset(kStation1, kHandset5, 0x1A, withHead(sim::kAppDataReq, 10, 1, 1, 5, {1, 2}));

  // 52-53: a query answered; 54: kind 03; 55: a data frame for another address.
  c.bytes(kStation1, Direction::kInbound,
          sim::encodeFrame({sim::kKindQuery, 0x20, kOwn, kOwn, {0}}));
  c.bytes(kStation1, Direction::kOutbound,
          sim::encodeFrame({sim::kKindQueryAnswer, 0x20, kOwn, kOwn, {}}));
  c.bytes(kStation1, Direction::kInbound,
          sim::encodeFrame({sim::kKindStatus, 0x21, kOwn, kHandset5, {}}));
  c.bytes(kStation1, Direction::kInbound,
          sim::encodeFrame({sim::kKindData, 0x22, kHandset7, kHandset5, sim::fileEndCnf(1, 5)}));

  // Station 2, handset 007 (A0000007). 56: a wrong checksum; 57-58: the frame again, right;
  // 59: the frame once more, left unacknowledged (the gateway's queue was full), so not a
  // duplicate; 60: a short frame; 61: skipped noise; 62: a broken-off frame.
  Bytes bad = sim::encodeFrame({sim::kKindData, 0x30, kOwn, kHandset7, sim::powerOnRequest(1, 7)});
  bad[bad.size() - 2] ^= 0x01;
  c.bytes(kStation2, Direction::kInbound, bad);
  c.fromHandset(kStation2, kHandset7, 0x31, sim::powerOnRequest(1, 7));
  c.fromHandset(kStation2, kHandset7, 0x32, sim::powerOnRequest(2, 7), false);
  c.bytes(kStation2, Direction::kInbound, {0xFD, 0x03, 0x00, 0x01, 0xFE});
  c.bytes(kStation2, Direction::kInbound, {0x55, 0xAA, 0x00, 0x13});
  c.bytes(kStation2, Direction::kInbound, {0xFD, 0x20, 0x00, 0x01, 0x00, 0x00});
  // 63-64: the port fails and comes back; 65-66: frame 59 again, acknowledged this time: new,
  // since the unacknowledged one never entered the filter.
  c.bytes(kStation2, Direction::kInbound, {}, "port lost: read() failed: Input/output error");
  c.wait(kSecond);
  c.bytes(kStation2, Direction::kInbound, {}, "port back");
  c.fromHandset(kStation2, kHandset7, 0x32, sim::powerOnRequest(2, 7));
  // 67-68: 11 s later the filter has forgotten handset 005: the same frame is new again.
  c.wait(11 * kSecond);
  c.fromHandset(kStation1, kHandset5, 0x1A, withHead(sim::kAppDataReq, 10, 1, 1, 5, {1, 2}));

  // 69-80: the host link's other records.
  c.message(HostRecordKind::kMessagePosted, 4242);  // the start-up announcement
  c.file(HostRecordKind::kStartupFileRead, "基站.txt", "1 COM3\r\n2 COM4\r\n");
  c.file(HostRecordKind::kStartupFileRead, "酒店名称.txt", "测试酒店\r\n");
  c.file(HostRecordKind::kLoginRequestWritten, "DL.txt", "张三 secret");
  c.message(HostRecordKind::kMessagePosted, 10);
  c.message(HostRecordKind::kMessageReceived, 10);
  c.file(HostRecordKind::kLoginAnswerRead, "DL.txt", "1\r\n");
  c.file(HostRecordKind::kRequestWritten, "T2.txt", "", 28);
  c.message(HostRecordKind::kMessagePosted, 2, 111);
  Bytes datagram(24, 0);
  datagram[0] = 0x01;
  datagram[1] = 0x04;  // message 0x401
  c.refused(watch::RefusedDatagram::kOtherMessage, datagram);
  c.refused(watch::RefusedDatagram::kWrongSize, {1, 2, 3});
  // 81: a skipped byte after three packets the capture lost.
  c.bytes(kStation1, Direction::kInbound, {0x00}, {}, 3);
}

void recordGarbage(Capture& c) {
  c.cutEveryPacket(true);
  record(c);
  c.cutEveryPacket(false);
  std::mt19937 random(20240517);
  auto byte = [&random] { return static_cast<uint8_t>(random() & 0xFF); };
  auto randomBytes = [&](size_t n) {
    Bytes b(n);
    for (uint8_t& x : b) x = byte();
    return b;
  };
  for (int i = 0; i < 3000; ++i) {
    const auto d = random() % 2 ? Direction::kInbound : Direction::kOutbound;
    Bytes b = randomBytes(random() % 64);
    switch (i % 3) {
      case 0:  // anything
        c.bytes(static_cast<uint32_t>(random() % 3), d, b);
        break;
      case 1:  // frame-shaped, with a message type the dissector knows in front when long enough
        b.resize(std::max<size_t>(b.size(), 3));
        b.front() = 0xFD;
        b[1] = static_cast<uint8_t>(b.size() - 2);
        b.back() = 0xFE;
        if (b.size() > 13) b[2] = 0x00, b[12] = static_cast<uint8_t>(0x50 + random() % 16);
        c.bytes(kStation1 + static_cast<uint32_t>(random() % 2), d, b);
        break;
      default:  // a host record of a kind from 0 to 10
        if (!b.empty()) b[0] = static_cast<uint8_t>(random() % 11);
        if (b.size() > 3) b[1] = 0, b[2] = 0, b[3] = static_cast<uint8_t>(random() % 8);
        c.bytes(kHost, d, b);
        break;
    }
  }
}

}  // namespace
}  // namespace txfile

int main(int argc, char** argv) {
  const bool garbage = argc == 3 && std::strcmp(argv[1], "--garbage") == 0;
  if (argc != 2 && !garbage) {
    std::fprintf(stderr, "usage: txfile-capture-sample [--garbage] FILE\n");
    return 2;
  }
  txfile::Capture capture;
  if (garbage)
    txfile::recordGarbage(capture);
  else
    txfile::record(capture);
  if (!capture.save(argv[argc - 1])) {
    std::perror(argv[argc - 1]);
    return 1;
  }
  return 0;
}
