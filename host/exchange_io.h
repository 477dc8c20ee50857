#pragma once
// Reads and writes of the exchange directory's files. Files are bytes: nothing is decoded,
// and lines are TextLines.

#include <string>
#include <string_view>

#include "common/text_lines.h"

namespace txfile {

// Reads the file's first line (an empty file gives an empty line). False when the file
// cannot be opened or read.
bool readFirstLine(const std::string& path, std::string& line);

enum class FileAccess {
  kShared,     // a new file gets 0666 less the umask; an existing one keeps its mode
  kOwnerOnly,  // the file ends up 0600 whether it is new or not
};

// Creates the file anew (an old one is cut to nothing), writes all bytes and closes it.
// False on any failure, including a short write: a file the host would read half-written
// must not be announced.
bool writeFileAnew(const std::string& path, std::string_view bytes,
                   FileAccess access = FileAccess::kShared);

}  // namespace txfile
