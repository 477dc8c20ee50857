// The station link's byte paths: receive framer throughput, frame encoding, and the heap
// allocations per received and per queued frame (both must be 0).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_counter.h"
#include "common/message_boxes.h"
#include "link/frame_encoder.h"
#include "link/frame_queue.h"
#include "link/station_framer.h"
#include "link/transmit_path.h"
#include "support/test_clocks.h"

namespace txfile {
namespace {

struct NullPort : PortWriter, MonitorWriter {
  void write(const uint8_t*, size_t n) override { written += n; }
  void writeNow(const uint8_t*, size_t n) override { written += n; }
  void wake() override {}
  size_t written = 0;
};

// 256 data frames with 24-byte payloads from one handset, numbered 0-255 so that none is a
// repeat of the one before.
std::vector<uint8_t> receivedStream() {
  std::vector<uint8_t> stream;
  std::vector<uint8_t> payload;
  for (uint8_t b = 0x0A; b <= 0x21; ++b) payload.push_back(b);
  FrameBuffer f;
  for (int q = 0; q < 256; ++q) {
    encodeFrame(
        FrameFields{
            kKindData, static_cast<uint8_t>(q), kOwnAddress, {0x12, 0x34, 0x56, 0x78}, payload},
        f);
    stream.insert(stream.end(), f.data(), f.data() + f.size);
  }
  return stream;
}

// The monitor's share: framing, acknowledging and queueing; the queue is emptied after each
// stream as the user-interface thread would.
void BM_ReceiveFramer(benchmark::State& state) {
  testing::ManualClock clock;
  StderrMessageBoxes boxes;
  TransmitPath transmit(clock, boxes);
  NullPort port;
  FrameQueue queue;
  StationFramer framer(0, 0, 3, transmit, queue, clock);
  ReceivedFrame taken;
  const std::vector<uint8_t> stream = receivedStream();

  uint64_t frames = 0;
  const uint64_t allocationsBefore = bench::allocationCount();
  for (auto _ : state) {
    framer.received(stream.data(), stream.size(), port);
    while (queue.pop(taken)) benchmark::DoNotOptimize(taken.size);
    frames += 256;
  }
  const uint64_t allocations = bench::allocationCount() - allocationsBefore;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(frames);
  if (framer.counters().accepted != frames) state.SkipWithError("frames lost");
}
BENCHMARK(BM_ReceiveFramer);

void BM_EncodeFrame(benchmark::State& state) {
  const std::vector<uint8_t> payload(60, 0xAA);
  const FrameFields fields{kKindData, 1, {0x12, 0x34, 0x56, 0x78}, kOwnAddress, payload};
  FrameBuffer f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(encodeFrame(fields, f));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EncodeFrame);

// Queue, send once, acknowledge: the whole life of a frame on the transmit path.
void BM_QueuedFrame(benchmark::State& state) {
  testing::ManualClock clock;
  StderrMessageBoxes boxes;
  TransmitPath transmit(clock, boxes);
  NullPort port;
  transmit.attachPort(0, &port, 3);
  const std::vector<uint8_t> message{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11,
                                     0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19};
  const Address handset{0x12, 0x34, 0x56, 0x78};

  uint64_t frames = 0;
  const uint64_t allocationsBefore = bench::allocationCount();
  for (auto _ : state) {
    transmit.sendToHandset(0, message, handset);
    transmit.serviceSender(0, port);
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
