#pragma once
// Who else holds a device open, found by a scan of /proc: for the box that says why a port is
// busy.

#include <string>
#include <vector>

namespace txfile {

// The other processes that have `device` (links followed) open, as "process <pid>: <command
// line>"; empty when there is none or /proc does not tell (another user's processes, for one
// who is not root).
std::vector<std::string> deviceHolders(const std::string& device);

}  // namespace txfile
