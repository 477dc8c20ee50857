// The hand-over of received bytes from monitor threads to the user-interface thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "link/byte_handoff.h"

namespace txfile {
namespace {

struct RecordingSink : ReceivedBytesSink {
  void receive(int portNumber, const uint8_t* b, size_t n) override {
    ports.push_back(portNumber);
    bytes.insert(bytes.end(), b, b + n);
  }
  std::vector<int> ports;
  std::vector<uint8_t> bytes;
};

// Serves hand-overs on this thread until `done`, as the shell's event loop would.
void serveUntil(ByteHandoff& handoff, const std::atomic<bool>& done) {
  while (!done) {
    if (!handoff.serve()) std::this_thread::yield();
  }
}

TEST(ByteHandoff, BatchesFromSeveralPortsArriveWholeAndInOrder) {
  RecordingSink sink;
  std::atomic<int> wakes{0};
  ByteHandoff handoff(sink, [&] { ++wakes; });
  std::atomic<bool> done{false};
  std::atomic<int> finished{0};
  auto monitor = [&](int port, uint8_t base) {
    uint8_t batch[3];
    for (int i = 0; i < 50; ++i) {
      for (int k = 0; k < 3; ++k) batch[k] = static_cast<uint8_t>(base + i);
      handoff.receive(port, batch, 3);
      // Synchronous: the batch has been handled when receive() returns.
      batch[0] = batch[1] = batch[2] = 0xEE;
    }
    if (++finished == 2) done = true;
  };
  std::thread a(monitor, 3, 0), b(monitor, 5, 100);
  serveUntil(handoff, done);
  a.join();
  b.join();

  ASSERT_EQ(sink.bytes.size(), 300u);
  EXPECT_EQ(sink.ports.size(), 100u);
  EXPECT_EQ(wakes, 100);
  int next3 = 0, next5 = 100;
  for (size_t i = 0; i < sink.ports.size(); ++i) {
    const uint8_t* batch = &sink.bytes[i * 3];
    EXPECT_TRUE(batch[0] == batch[1] && batch[1] == batch[2]);
    EXPECT_EQ(batch[0], sink.ports[i] == 3 ? next3++ : next5++);
  }
}

TEST(ByteHandoff, StopReleasesAWaitingMonitorAndDropsLaterBatches) {
  RecordingSink sink;
  std::atomic<bool> posted{false};
  ByteHandoff handoff(sink, [&] { posted = true; });
  const uint8_t b[] = {1, 2};
  std::thread monitor([&] { handoff.receive(3, b, 2); });
  while (!posted) std::this_thread::yield();
  handoff.stop();  // nobody serves: without stop() this join would never return
  monitor.join();
  handoff.receive(3, b, 2);
  EXPECT_FALSE(handoff.serve());
  EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
}  // namespace txfile
