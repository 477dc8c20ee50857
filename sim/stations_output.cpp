/*
 * Carries what txfile-stations reports: print writes each JSON object as a flushed line on the
 * output stream, adding local time once setTimeOrigin has been called; error prefixes problems on
 * the error stream; saveTable stores a finished table under the tables directory and reports on
 * the error stream when it cannot.
 */
#include "sim/stations_output.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "common/file_report.h"
#include "common/whole_file.h"
#include "sim/app_support.h"
#include "sim/handset_message.h"

namespace txfile::sim {

void StationsOutput::print(const std::string& json) {
  out_ << (origin_ ? withLocalTime(json, *origin_) : json) << '\n' << std::flush;
}

void StationsOutput::error(const std::string& text) {
  err_ << "txfile-stations: " << text << '\n' << std::flush;
}

std::string StationsOutput::saveTable(int handset, int code, std::span<const uint8_t> records) {
  // With no directory the caller puts the records into its event as hex instead.
  if (tablesDir_.empty()) return {};
  std::string dir = tablesDir_ + threeDigits(handset) + "/";
  std::string path = dir + std::to_string(code) + ".bin";
  // The base directory is made before the handset's directory inside it; one that already exists
  // is accepted, and any other failure abandons the save.
  for (const std::string& d : {tablesDir_, dir}) {
    if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) {
      error("cannot create " + d + ": " + systemReason(errno) + "; the table is printed");
      return {};
    }
  }
  // Written whole: a reader never finds half a table, even while a handset receives the same
  // table again.
  const std::string_view bytes(reinterpret_cast<const char*>(records.data()), records.size());
  if (const int e = writeFileWhole(path, bytes, 0644, Sync::kNone); e != 0) {
    error("cannot write " + path + ": " + systemReason(e) + "; the table is printed");
    return {};
  }
  return path;
}

}  // namespace txfile::sim
