/*
 * Builds the sentences about the host's window that are shared by boxes, event lines and the
 * checker's report. Only windowRefusedText does more than join words. On ECONNREFUSED it looks in
 * /proc/net/unix for the same name bound with zero bytes after it, and when it finds one it adds
 * the address length that was bound and the one required.
 */
#include "host/window_texts.h"

#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <optional>

#include "common/file_report.h"
#include "host/window_socket.h"

namespace txfile {

std::string windowAddressText(uint64_t handle) {
  return "the abstract name " + windowSocketName(handle) + ", of exactly that length";
}

std::string windowRefusedText(std::string_view windowName, int error) {
  std::string text = "0x500 to " + std::string(windowName) + ": " + systemReason(error);
  // Any other error, such as EAGAIN for a full queue, concerns a window that is bound, so no
  // padded name is looked for.
  if (error != ECONNREFUSED) return text;
  const std::optional<size_t> padding = paddedWindowBound(windowName);
  if (!padding) return text;
  // sun_family, the zero byte, the name and the padding: the address length it was bound with.
  const size_t bound = offsetof(sockaddr_un, sun_path) + 1 + windowName.size() + *padding;
  // E.g. on Linux sizeof(sockaddr_un) is 110. "txfile/window/4100" is 18 bytes, and with 89 zero
  // bytes after it the bound length is 2 + 1 + 18 + 89 = 110, which is named as sizeof(struct
  // sockaddr_un).
  const std::string length = bound == sizeof(sockaddr_un) ? "sizeof(struct sockaddr_un)"
                                                          : std::to_string(bound) + " bytes";
  text +=
      "; bound instead: " + std::string(windowName) + " followed by " + std::to_string(*padding) +
      " zero bytes, an address length of " + length +
      ", which is another name: the length must be offsetof(struct sockaddr_un, sun_path) + 1 + " +
      std::to_string(windowName.size()) + ", the zero byte and the name exactly";
  return text;
}

std::string windowGoneText(uint64_t handle) {
  return "its host's window " + windowSocketName(handle) + " no longer exists";
}

std::string noDatagramText(uint64_t ownHandle) {
  return "no datagram from the host's side since the announcement; does it post to handle " +
         std::to_string(ownHandle) + "? the address is " + windowAddressText(ownHandle);
}

}  // namespace txfile
