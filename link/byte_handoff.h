#pragma once
// Carries received bytes from the ports' monitor threads to the user-interface thread, one
// batch at a time and synchronously: the monitor waits until the batch has been handled,
// so each port's bytes are framed strictly in order and the framer only ever runs on the
// user-interface thread.
//
// The monitor posts its batch and calls `wakeUi` (the shell posts itself an event); the
// user-interface thread then calls serve(), which hands the batch to the sink. stop()
// releases every monitor that waits, so shutting down can never deadlock with a monitor
// blocked here. Nothing is allocated per batch.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "link/received_bytes.h"

namespace txfile {

class ByteHandoff final : public ReceivedBytesSink {
 public:
  // `sink` (the framer) must outlive this object; `wakeUi` may be called from any thread.
  ByteHandoff(ReceivedBytesSink& sink, std::function<void()> wakeUi);
  ByteHandoff(const ByteHandoff&) = delete;
  ByteHandoff& operator=(const ByteHandoff&) = delete;

  // Monitor thread: waits until the batch has been served, or until stop(). After stop()
  // batches are dropped at once.
  void receive(int portNumber, const uint8_t* bytes, size_t n) override;

  // User-interface thread: hands over the batch that waits, if any. True when one was
  // served.
  bool serve();

  // Any thread: no batch waits any longer, none is taken from now on. A batch being served
  // is finished first (its monitor is released when serve() returns).
  void stop();

 private:
  enum class State { kIdle, kPosted, kServing, kDone };

  ReceivedBytesSink& sink_;
  const std::function<void()> wakeUi_;
  std::mutex m_;
  std::condition_variable changed_;
  State state_ = State::kIdle;
  bool stopped_ = false;
  int portNumber_ = 0;
  const uint8_t* bytes_ = nullptr;
  size_t n_ = 0;
};

}  // namespace txfile
