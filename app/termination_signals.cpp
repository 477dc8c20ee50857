/*
 * Uses the self-pipe pattern to turn termination signals into calls on the user-interface thread.
 * The handler only writes the signal number as one byte to a socket pair. A QSocketNotifier on the
 * read end wakes the event loop, drains the bytes and passes on the first. holdBack blocks the
 * signals before Qt starts, and the constructor unblocks them only after the handlers are set, so
 * a held signal reaches the handler. The destructor restores default actions before closing the
 * pair.
 */
#include "app/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace txfile {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};

sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kSignals) sigaddset(&set, signal);
  return set;
}

void onTerminationSignal(int signal) {
  // The byte holds any of the three signal numbers; write is async-signal-safe, and the
  // nonblocking socket drops the byte rather than block.
  const auto c = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &c, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  const sigset_t held = terminationSignals();
  // If the pair cannot be made, the signals are unblocked with default actions and end the program
  // at once.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
    ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);  // no orderly end, but an end
    return;
  }
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    // The first signal says why the program ends; the others come too late to matter.
    unsigned char buf[16];
    int first = 0;
    // Reading until empty clears every pending byte, so a burst of signals yields one call.
    for (ssize_t n; (n = ::read(g_pipe[0], buf, sizeof buf)) > 0;)
      if (first == 0) first = buf[0];
    if (onSignal_ && first != 0) onSignal_(first);
  });
  struct sigaction sa {};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // The handlers are set before the unblock below, so a signal that was held back is delivered to
  // onTerminationSignal.
  for (int signal : kSignals) ::sigaction(signal, &sa, nullptr);
  ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

void TerminationSignals::holdBack() {
  const sigset_t held = terminationSignals();
  ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

TerminationSignals::~TerminationSignals() {
  // Default actions are restored before the pair is closed, so no handler writes to a closed
  // descriptor.
  for (int signal : kSignals) ::signal(signal, SIG_DFL);
  delete notifier_;
  notifier_ = nullptr;
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace txfile
