/*
 * Reads symbolic links with readlink, which writes no terminating NUL, so the returned length
 * builds the string.
 */
#include "common/symbolic_link.h"

#include <unistd.h>

#include <climits>

namespace txfile {

std::optional<std::string> linkTarget(const std::string& path) {
  char target[PATH_MAX];
  // An empty path, an unreadable link and an empty result all give nothing.
  const ssize_t n = path.empty() ? -1 : ::readlink(path.c_str(), target, sizeof target);
  if (n <= 0) return std::nullopt;
  return std::string(target, static_cast<size_t>(n));
}

std::string ownExecutable() {
  return linkTarget("/proc/self/exe").value_or("");
}

}  // namespace txfile
