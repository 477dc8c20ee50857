#include "host/exchange_io.h"

namespace txfile {

bool readFirstLine(const std::string& path, std::string& line, int* error) {
  line.clear();
  std::string bytes;
  if (!readWholeFile(path, bytes, error)) return false;
  std::string_view first;
  if (TextLines(skipByteOrderMark(bytes)).next(first)) line.assign(first);
  return true;
}

}  // namespace txfile
