#pragma once
// What txfile-stations leaves for whoever watches it: one JSON object a line on standard
// output, problems on standard error, and the tables handsets received, as files when asked.

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>

namespace txfile::sim {

class StationsOutput {
 public:
  // `tablesDir` empty: tables are only printed; else it ends in '/'.
  StationsOutput(std::ostream& out, std::ostream& err, std::string tablesDir)
      : out_(out), err_(err), tablesDir_(std::move(tablesDir)) {}

  // One JSON object as a line, flushed: a reader may be waiting for it. Once the time origin
  // is set, an event gets its local time (withLocalTime).
  void print(const std::string& json);
  // The wall-clock moment of the events' time 0.
  void setTimeOrigin(std::chrono::system_clock::time_point origin) { origin_ = origin; }
  // "txfile-stations: <text>" on standard error.
  void error(const std::string& text);
  // Writes a handset's table whole as <tablesDir>/HHH/<code>.bin and returns its path; empty
  // when no directory was given or the file could not be written (said on standard error).
  std::string saveTable(int handset, int code, std::span<const uint8_t> records);

 private:
  std::ostream& out_;
  std::ostream& err_;
  const std::string tablesDir_;
  std::optional<std::chrono::system_clock::time_point> origin_;
};

}  // namespace txfile::sim
