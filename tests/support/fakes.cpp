/*
 * The sender keeps each message as hex text, and the replies keep one event line per reply.
 * FakePort stores each write under its mutex and wakes any thread that waits.
 */
#include "support/fakes.h"

#include "common/hex_text.h"

namespace txfile::testing {

void RecordingSender::sendToHandset(int slot, std::span<const uint8_t> message, const Address& to) {
  sent.push_back({slot, toHex(message) + toHex(to), to});
}

void RecordingReplies::replyArrived(int slot, const HostReplyFile& reply) {
  std::string e = "reply " + std::to_string(slot);
  e += reply.readable() ? " " + std::string(reply.text()) : " unreadable";
  events.push_back(e);
}

void FakePort::write(const uint8_t* b, size_t n) {
  std::lock_guard lock(m_);
  writes_.emplace_back(b, b + n);
  changed_.notify_all();
}

std::vector<Bytes> FakePort::writes() const {
  std::lock_guard lock(m_);
  return writes_;
}

// Checks the writes already made before waiting, then waits up to ten seconds. Only writes longer
// than three bytes are looked at.
bool FakePort::waitForSequence(uint8_t q) {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
    for (const Bytes& w : writes_)
      if (w.size() > 3 && w[3] == q) return true;
    return false;
  });
}

}  // namespace txfile::testing
