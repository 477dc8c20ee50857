#pragma once
// Waiting for what the event loop brings about: it runs until the condition holds, or fails
// after a deadline, so a widget test neither guesses how many passes are enough nor hangs.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace txfile::testing {

inline constexpr int kEventLoopDeadlineMs = 10000;

// Runs the event loop until `done()` holds; false when it still does not at the deadline.
template <class Condition>
bool processEventsUntil(Condition done, int deadlineMs = kEventLoopDeadlineMs) {
  const QDeadlineTimer deadline(deadlineMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace txfile::testing
