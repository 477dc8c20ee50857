/*
 * Wraps a non-blocking eventfd: wake() adds one to its counter from any thread, and one read on
 * the event loop's thread drains the whole counter, so several wakes before the loop turns give a
 * single woken call.
 */
#include "app/frame_wakeup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>

namespace txfile {

FrameWakeup::FrameWakeup(std::function<void()> woken, QObject* parent)
    : QObject(parent), woken_(std::move(woken)) {
  fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Without an eventfd no notifier exists and woken never runs.
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(static_cast<qintptr>(fd_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &FrameWakeup::readWakes);
}

FrameWakeup::~FrameWakeup() {
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
}

void FrameWakeup::wake() {
  uint64_t one = 1;
  ssize_t ignored = ::write(fd_, &one, sizeof one);
  (void)ignored;
}

void FrameWakeup::readWakes() {
  uint64_t count;
  ssize_t ignored = ::read(fd_, &count, sizeof count);
  (void)ignored;
  if (woken_) woken_();
}

}  // namespace txfile
