// One received frame's road: bytes in -> acknowledgement handed to the port, and bytes in ->
// the dispatcher's power-on reply queued for sending.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/message_boxes.h"
#include "link/byte_handoff.h"
#include "link/frame_encoder.h"
#include "link/station_framer.h"
#include "link/transmit_path.h"
#include "protocol/handset_protocol.h"

namespace txfile {
namespace {

struct NullPort : PortWriter {
  void write(const uint8_t* b, size_t n) override {
    written += n;
    lastSequence = b[3];
  }
  size_t written = 0;
  uint8_t lastSequence = 0;
};

struct NullHost : HostRequests {
  bool hostBusy() const override { return false; }
  void handToHost(int, std::span<const uint8_t>) override {}
  void writePowerOnNotice(int, uint8_t) override {}
};

struct FixedPowerOn : PowerOnInfo {
  std::array<uint8_t, 20> hotelNameField() override { return {}; }
  std::string versionStamp() override { return "20240305123456"; }
};

struct NoRows : DeviceListView {
  void appendHandsetRow(int, uint8_t) override {}
  void setHandsetState(uint8_t, bool, const std::string&) override {}
};

struct NullDispatch : MessageDispatch {
  void dispatch(const uint8_t*, size_t, int, const Address&) override {}
};

// 254 power-on requests of handset 5 from 12 34 56 78, numbered so that none repeats the one
// before it.
std::vector<std::vector<uint8_t>> powerOnFrames() {
  std::vector<std::vector<uint8_t>> frames;
  FrameBuffer f;
  for (int q = 0; q < 254; ++q) {
    char header[64];
    std::snprintf(header, sizeof header, "00%02X0000000012345678500100010001054953", q);
    encodeFrame(header, f);
    frames.emplace_back(f.data(), f.data() + f.size);
  }
  return frames;
}

// The user-interface thread of the shell, reduced to serving the hand-over when woken.
class UiThread {
 public:
  explicit UiThread(ByteHandoff*& handoff) : handoff_(handoff) {
    thread_ = std::thread([this] { run(); });
  }
  ~UiThread() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void wake() {
    {
      std::lock_guard lock(m_);
      pending_ = true;
    }
    cv_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [&] { return pending_ || stop_; });
      if (stop_) return;
      pending_ = false;
      lock.unlock();
      handoff_->serve();
      lock.lock();
    }
  }
  ByteHandoff*& handoff_;
  std::mutex m_;
  std::condition_variable cv_;
  bool pending_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// Bytes in on the monitor thread -> acknowledgement handed to the port: the monitor hands the
// bytes to the user-interface thread and waits; that thread frames them and writes the ack.
void BM_AckPath(benchmark::State& state) {
  SlotTable slots;
  slots.count = 1;
  slots.port[0] = 3;
  ManualClock clock;
  StderrMessageBoxes boxes;
  TransmitPath transmit(clock, boxes);
  NullPort port;
  transmit.attachPort(0, &port, 3);
  NullDispatch dispatch;
  StationFramer framer(slots, transmit, dispatch);
  ByteHandoff* handoff = nullptr;
  UiThread ui(handoff);
  ByteHandoff h(framer, [&] { ui.wake(); });
  handoff = &h;
  const auto frames = powerOnFrames();
  size_t i = 0;
  for (auto _ : state) {
    const auto& f = frames[i++ % frames.size()];
    h.receive(3, f.data(), f.size());
  }
  h.stop();
  if (port.written != static_cast<size_t>(state.iterations()) * 15)
    state.SkipWithError("acknowledgements missing");
}
BENCHMARK(BM_AckPath);

// The same, framing on the calling thread: the framer's own share.
void BM_AckPathFramerOnly(benchmark::State& state) {
  SlotTable slots;
  slots.count = 1;
  slots.port[0] = 3;
  ManualClock clock;
  StderrMessageBoxes boxes;
  TransmitPath transmit(clock, boxes);
  NullPort port;
  transmit.attachPort(0, &port, 3);
  NullDispatch dispatch;
  StationFramer framer(slots, transmit, dispatch);
  const auto frames = powerOnFrames();
  size_t i = 0;
  for (auto _ : state) {
    const auto& f = frames[i++ % frames.size()];
    framer.receive(3, f.data(), f.size());
  }
  if (port.written != static_cast<size_t>(state.iterations()) * 15)
    state.SkipWithError("acknowledgements missing");
}
BENCHMARK(BM_AckPathFramerOnly);

// Bytes in -> framed, acknowledged, filtered, dispatched, the power-on reply composed and
// queued on the transmit path, taken by the sender and acknowledged (on one thread: the CPU
// cost of one received message).
void BM_ReceivedMessage(benchmark::State& state) {
  SlotTable slots;
  slots.count = 1;
  slots.port[0] = 3;
  ManualClock clock;
  StderrMessageBoxes boxes;
  TransmitPath transmit(clock, boxes);
  NullPort port;
  transmit.attachPort(0, &port, 3);
  HandsetTable handsets;
  NullHost host;
  FixedPowerOn powerOn;
  FixedWallClock wallClock(std::tm{});
  NoRows rows;
  HandsetProtocol protocol(
      HandsetProtocolParts{handsets, transmit, host, powerOn, wallClock, boxes, rows});
  handsets.loadListText("005 1\n", slots);
  StationFramer framer(slots, transmit, protocol);
  const auto frames = powerOnFrames();
  size_t i = 0;
  for (auto _ : state) {
    const auto& f = frames[i++ % frames.size()];
    framer.receive(3, f.data(), f.size());
    // The sender takes the reply and its handset acknowledges it, so the queue never fills.
    transmit.serviceSender(0);
    transmit.acknowledge(0, port.lastSequence, Address{0x12, 0x34, 0x56, 0x78});
    transmit.serviceSender(0);
  }
  if (transmit.counters(0).queueFullDrops != 0) state.SkipWithError("replies dropped");
}
BENCHMARK(BM_ReceivedMessage);

}  // namespace
}  // namespace txfile
