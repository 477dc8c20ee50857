#pragma once
// Reads of the exchange directory's one-line files. Files are bytes: nothing is decoded, and
// lines are TextLines. A failure returns false and, where `error` is given, the system's
// reason (errno) for the box that names the file. Files are written through WholeFile.

#include <string>

#include "common/text_lines.h"

namespace txfile {

// Reads the file's first line (an empty file gives an empty line), after a byte-order mark
// when the file starts with one. False when the file cannot be opened or read.
bool readFirstLine(const std::string& path, std::string& line, int* error = nullptr);
// The same of a file's bytes.
std::string_view firstLine(std::string_view bytes);

}  // namespace txfile
