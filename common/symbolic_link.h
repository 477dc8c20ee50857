#pragma once
// Where a symbolic link leads: a station's TXT/COM<n> to its adapter, /proc/self/exe to the
// running program.

#include <optional>
#include <string>

namespace txfile {

// The link's target as it is written in the link; nothing when `path` is no link or cannot be
// read.
std::optional<std::string> linkTarget(const std::string& path);

// The running program's executable, from /proc/self/exe; empty when it cannot be read.
std::string ownExecutable();

}  // namespace txfile
