// The station link's byte paths: receive framer throughput, frame encoding, and the heap
// allocations per received and per queued frame (both must be 0).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_counter.h"
#include "common/message_boxes.h"
#include "common/message_dispatch.h"
#include "link/frame_encoder.h"
#include "link/station_framer.h"
#include "link/transmit_path.h"

namespace txfile {
namespace {

struct NullPort : PortWriter {
  void write(const uint8_t*, size_t n) override { written += n; }
  size_t written = 0;
};

struct CountingDispatch : MessageDispatch {
  void dispatch(const uint8_t*, size_t n, int, const Address&) override { bytes += n; }
  size_t bytes = 0;
};

// 256 data frames with 24-byte payloads from one handset, numbered 0-255 so that none is a
// repeat of the one before.
std::vector<uint8_t> receivedStream() {
  std::vector<uint8_t> stream;
  FrameBuffer f;
  for (int q = 0; q < 256; ++q) {
    char header[128];
    std::snprintf(header, sizeof header, "00%02X0000000012345678%s", q,
                  "0A0B0C0D0E0F101112131415161718191A1B1C1D1E1F2021");
    encodeFrame(header, f);
    stream.insert(stream.end(), f.data(), f.data() + f.size);
  }
  return stream;
}

void BM_ReceiveFramer(benchmark::State& state) {
  SlotTable slots;
  slots.count = 1;
  slots.port[0] = 3;
  ManualClock clock;
  StderrMessageBoxes boxes;
  TransmitPath transmit(clock, boxes);
  NullPort port;
  transmit.attachPort(0, &port, 3);
  CountingDispatch dispatch;
  StationFramer framer(slots, transmit, dispatch);
  const std::vector<uint8_t> stream = receivedStream();

  uint64_t frames = 0;
  const uint64_t allocationsBefore = bench::allocationCount();
  for (auto _ : state) {
    framer.receive(3, stream.data(), stream.size());
    frames += 256;
  }
  const uint64_t allocations = bench::allocationCount() - allocationsBefore;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(frames);
  if (framer.counters(0).accepted != frames) state.SkipWithError("frames lost");
}
BENCHMARK(BM_ReceiveFramer);

void BM_EncodeFrame(benchmark::State& state) {
  const std::string header = "00010000000012345678" + std::string(120, 'A');
  FrameBuffer f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(encodeFrame(header, f));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EncodeFrame);

// Queue, send once, acknowledge: the whole life of a frame on the transmit path.
void BM_QueuedFrame(benchmark::State& state) {
  ManualClock clock;
  StderrMessageBoxes boxes;
  TransmitPath transmit(clock, boxes);
  NullPort port;
  transmit.attachPort(0, &port, 3);
  const std::string text =
      "0A0B0C0D0E0F10111213141516171819"
      "12345678";
  const Address handset{0x12, 0x34, 0x56, 0x78};

  uint64_t frames = 0;
  const uint64_t allocationsBefore = bench::allocationCount();
  for (auto _ : state) {
    transmit.sendToHandset(0, text, handset);
    transmit.serviceSender(0);
    transmit.acknowledge(0, static_cast<uint8_t>((frames + 1) % 255), handset);
    ++frames;
  }
  const uint64_t allocations = bench::allocationCount() - allocationsBefore;
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(frames);
  if (transmit.counters(0).retransmissions != 0) state.SkipWithError("acknowledgement missed");
}
BENCHMARK(BM_QueuedFrame);

}  // namespace
}  // namespace txfile
