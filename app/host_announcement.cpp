/*
 * Does the program's first exchange with the host. It fills ShellOptions with both handles and the
 * program directory, prepares the exchange directory, binds the window socket that receives the
 * host's messages, and posts the announcement carrying our handle. A failed bind or post is
 * reported, and start-up goes on.
 */
#include "app/host_announcement.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include "common/event_log.h"
#include "common/file_report.h"
#include "common/program_directory.h"
#include "host/host_poster.h"
#include "host/window_socket.h"
#include "host/window_texts.h"

namespace txfile {
namespace {

std::shared_ptr<WindowSocket> bindWindowSocket(uint64_t ownHandle) {
  auto socket = std::make_shared<WindowSocket>();
  if (socket->bind(ownHandle)) return socket;
  std::fprintf(
      stderr,
      "txfile: cannot bind the window socket %s (%s); the host's messages will not arrive\n",
      windowSocketName(ownHandle).c_str(), systemReason(errno).c_str());
  // A null socket in the options means nothing is bound; HostWindow then sets up no notifier.
  return nullptr;
}

}  // namespace

ShellOptions announceToHost(uint64_t hostHandle, std::string programDir) {
  ShellOptions options;
  options.hostHandle = hostHandle;
  options.programDir = std::move(programDir);
  // The process id serves as our handle, and the socket is bound under the same value the host is
  // told.
  options.ownHandle = static_cast<uint64_t>(::getpid());
  // Made before the host is told, since the host may write into it at once.
  ensureExchangeDirectory(options.programDir);
  options.socket = bindWindowSocket(options.ownHandle);
  // Nobody would ever tell why the host never posts: the refusal is said.
  if (!postWindowMessage(hostHandle, {kHostMessage, 0, static_cast<int64_t>(options.ownHandle)}))
    logEvent(EventLevel::kWarning, "the announcement to the host was not taken: " +
                                       windowRefusedText(windowSocketName(hostHandle), errno) +
                                       "; the host does not learn where to post");
  return options;
}

}  // namespace txfile
