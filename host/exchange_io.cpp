/*
 * Reads a file whole and keeps only its first line, after any byte-order mark; `line` is left
 * empty when the read fails.
 */
#include "host/exchange_io.h"

namespace txfile {

bool readFirstLine(const std::string& path, std::string& line, int* error) {
  line.clear();
  std::string bytes;
  if (!readWholeFile(path, bytes, error)) return false;
  line.assign(firstLine(bytes));
  return true;
}

std::string_view firstLine(std::string_view bytes) {
  std::string_view first;
  TextLines(skipByteOrderMark(bytes)).next(first);
  return first;
}

}  // namespace txfile
