#pragma once
// The program directory a replay plays into: TXT/ laid out with the site's files as the capture
// holds them, a mark that a replay made it, and the FIFO through which the replay plays the
// operator at the gateway's window (the gateway reads it as its operator script when started
// with TXFILE_OPERATOR pointing there; txfile-host --replay does that).
//
// A directory whose TXT/ a replay did not lay out is refused whole: a replay never overwrites
// an installation's own files. One it did lay out is emptied of the last replay's files first.

#include <string>
#include <utility>
#include <vector>

namespace txfile::sim {

// `home` ends in '/'.
std::string replayOperatorPath(const std::string& home);
bool isReplayHome(const std::string& home);

// Lays out `home` with `files` (names in TXT/, which isSiteFileName() must allow). False with
// *error set when it cannot, or may not.
bool layOutReplayHome(const std::string& home,
                      const std::vector<std::pair<std::string, std::string>>& files,
                      std::string* error);

}  // namespace txfile::sim
