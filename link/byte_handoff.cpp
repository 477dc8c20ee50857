#include "link/byte_handoff.h"

namespace txfile {

ByteHandoff::ByteHandoff(ReceivedBytesSink& sink, std::function<void()> wakeUi)
    : sink_(sink), wakeUi_(std::move(wakeUi)) {}

void ByteHandoff::receive(int portNumber, const uint8_t* bytes, size_t n) {
  std::unique_lock lock(m_);
  // One batch at a time, whichever port it comes from.
  changed_.wait(lock, [&] { return state_ == State::kIdle || stopped_; });
  if (stopped_) return;
  state_ = State::kPosted;
  portNumber_ = portNumber;
  bytes_ = bytes;
  n_ = n;
  lock.unlock();
  if (wakeUi_) wakeUi_();
  lock.lock();
  // A batch being served still points into the monitor's buffer: wait for it even when
  // stopping.
  changed_.wait(lock,
                [&] { return state_ == State::kDone || (stopped_ && state_ == State::kPosted); });
  state_ = State::kIdle;
  bytes_ = nullptr;
  changed_.notify_all();
}

bool ByteHandoff::serve() {
  std::unique_lock lock(m_);
  if (state_ != State::kPosted || stopped_) return false;
  state_ = State::kServing;
  const int portNumber = portNumber_;
  const uint8_t* bytes = bytes_;
  const size_t n = n_;
  lock.unlock();
  sink_.receive(portNumber, bytes, n);
  lock.lock();
  state_ = State::kDone;
  changed_.notify_all();
  return true;
}

void ByteHandoff::stop() {
  std::lock_guard lock(m_);
  stopped_ = true;
  changed_.notify_all();
}

}  // namespace txfile
