#pragma once
// Reads and writes of the exchange directory's files. Files are bytes: nothing is decoded,
// and lines are TextLines. A failure returns false and, where `error` is given, the system's
// reason (errno) for the box that names the file.

#include <string>
#include <string_view>

#include "common/text_lines.h"

namespace txfile {

// Reads the file's first line (an empty file gives an empty line), after a byte-order mark
// when the file starts with one. False when the file cannot be opened or read.
bool readFirstLine(const std::string& path, std::string& line, int* error = nullptr);

enum class FileAccess {
  kShared,     // a new file gets 0666 less the umask; an existing one keeps its mode
  kOwnerOnly,  // the file ends up 0600 whether it is new or not
};

// Creates the file anew (an old one is cut to nothing), writes all bytes and closes it.
// False on any failure, including a short write.
bool writeFileAnew(const std::string& path, std::string_view bytes,
                   FileAccess access = FileAccess::kShared, int* error = nullptr);

// Writes the bytes to a new file of mode 0600 beside `path` (in the same directory, under a
// hidden name) and renames it over `path`: a reader that opens `path` meanwhile gets the old
// file or the new one whole, never a part. On failure `path` is as it was and the new file is
// gone. For the files the host reads when it is told to (requests, the login request), which
// may hold what a waiter or operator typed, passwords included.
bool replaceFileWhole(const std::string& path, std::string_view bytes, int* error = nullptr);

}  // namespace txfile
