#pragma once
// Whole-file reads and writes of the exchange directory. Files are bytes: nothing is decoded,
// and lines end at LF with a CR just before it dropped.

#include <string>
#include <string_view>

namespace txfile {

// Reads the file's first line (an empty file gives an empty line). False when the file
// cannot be opened or read.
bool readFirstLine(const std::string& path, std::string& line);

// Reads the whole file. False when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& bytes);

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
