// One received frame's road: bytes in -> acknowledgement handed to the port (on the port's
// monitor thread), and bytes in -> the dispatcher's power-on reply queued for sending.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_counter.h"
#include "common/message_boxes.h"
#include "link/frame_encoder.h"
#include "link/station_link.h"
#include "protocol/handset_protocol.h"
#include "support/fake_port_link.h"
#include "support/test_clocks.h"

namespace txfile {
namespace {

constexpr Address kHandset{0x12, 0x34, 0x56, 0x78};

struct NullPort : PortWriter, MonitorWriter {
  void write(const uint8_t* b, size_t n) override {
    written += n;
    lastSequence = b[3];
  }
  // The monitor writes both: its acknowledgements and the sender's frames (kind 00).
  void writeNow(const uint8_t* b, size_t n) override {
    if (b[2] == 0x00) {
      write(b, n);
    } else {
      acked += n;
    }
  }
  void wake() override {}
  size_t written = 0;
  size_t acked = 0;
  uint8_t lastSequence = 0;
};

struct NullHost : HostRequests {
  bool hostBusy() const override { return false; }
  bool handToHost(int, std::span<const uint8_t>) override { return true; }
  void writePowerOnNotice(int, uint8_t) override {}
  void writeWaitingNotices() override {}
};

struct FixedPowerOn : PowerOnInfo {
  std::array<uint8_t, 20> hotelNameField() override { return {}; }
  std::string versionStamp() override { return "20240305123456"; }
};

struct NoRows : DeviceListView {
  void appendHandsetRow(int, uint8_t) override {}
  void setHandsetState(uint8_t, bool, const std::string&) override {}
};

// 254 power-on requests of handset 5 from 12 34 56 78, numbered so that none repeats the one
// before it.
std::vector<std::vector<uint8_t>> powerOnFrames() {
  std::vector<std::vector<uint8_t>> frames;
  const std::vector<uint8_t> request{0x50, 0x01, 0x00, 0x01, 0x00, 0x01, 0x05, 0x49, 0x53};
  FrameBuffer f;
  for (int q = 0; q < 254; ++q) {
    encodeFrame(FrameFields{kKindData, static_cast<uint8_t>(q), kOwnAddress, kHandset, request}, f);
    frames.emplace_back(f.data(), f.data() + f.size);
  }
  return frames;
}

// A station link with one station on port 3, whose port is a fake: the benchmark reads for its
// monitor, and the station writes to a port that only counts.
class OneStation {
 public:
  OneStation() {
    stations.add({{"1COM 3", 1, 3}});
    link.transmit().attachPort(0, &port, 3);
  }

  testing::ManualClock clock;
  StderrMessageBoxes boxes;
  NullPort port;
  testing::FakePortLink stations{boxes, clock};
  StationLink& link = stations.link;
};

// Bytes in on the monitor thread -> acknowledgement handed to the port, by the monitor
// itself. The frames queued meanwhile are taken away now and then, outside the timing.
void BM_AckPath(benchmark::State& state) {
  OneStation s;
  StationFramer& framer = *s.link.framer(0);
  const auto frames = powerOnFrames();
  size_t i = 0;
  const uint64_t allocationsBefore = bench::allocationCount();
  for (auto _ : state) {
    const auto& f = frames[i++ % frames.size()];
    framer.received(f.data(), f.size(), s.port);
    if (i % 200 == 0) {
      state.PauseTiming();
      s.link.deliverFrames();
      state.ResumeTiming();
    }
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(bench::allocationCount() - allocationsBefore) /
      static_cast<double>(state.iterations());
  if (s.port.acked != static_cast<size_t>(state.iterations()) * 15)
    state.SkipWithError("acknowledgements missing");
}
BENCHMARK(BM_AckPath);

// Bytes in -> framed, acknowledged, queued, filtered, dispatched, the power-on reply composed
// and queued on the transmit path, taken by the sender and acknowledged (on one thread: the
// CPU cost of one received message).
void BM_ReceivedMessage(benchmark::State& state) {
  OneStation s;
  HandsetTable handsets;
  NullHost host;
  FixedPowerOn powerOn;
  testing::FixedWallClock wallClock(std::tm{});
  NoRows rows;
  TransmitPath& transmit = s.link.transmit();
  HandsetProtocol protocol(
      HandsetProtocolParts{handsets, transmit, host, powerOn, wallClock, s.boxes, rows});
  handsets.loadListText("005 1\n", s.link.slots());
  s.link.setDispatch(&protocol.dispatcher());
  StationFramer& framer = *s.link.framer(0);
  const auto frames = powerOnFrames();
  size_t i = 0;
  for (auto _ : state) {
    const auto& f = frames[i++ % frames.size()];
    framer.received(f.data(), f.size(), s.port);
    s.link.deliverFrames();
    // The sender takes the reply and its handset acknowledges it, so the queue never fills.
    transmit.serviceSender(0, s.port);
    transmit.acknowledge(0, s.port.lastSequence, kHandset);
    transmit.serviceSender(0, s.port);
  }
  if (transmit.counters(0).queueFullDrops != 0) state.SkipWithError("replies dropped");
  if (s.port.written == 0) state.SkipWithError("no reply");
}
BENCHMARK(BM_ReceivedMessage);

}  // namespace
}  // namespace txfile
