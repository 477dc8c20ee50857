#include "link/base_station_file.h"

#include <algorithm>
#include <climits>

#include "common/decimal.h"
#include "common/text_lines.h"

namespace txfile {
namespace {

constexpr size_t kMinLine = 4;
constexpr size_t kPortColumn = 5;  // the sixth character

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<BaseStationLine> parseBaseStationLine(std::string_view line) {
  if (line.size() < kMinLine) return std::nullopt;
  BaseStationLine out;
  out.raw = std::string(line);
  out.stationNumber = isDigit(line[0]) ? line[0] - '0' : 0;
  // A number beyond int names no port: its open fails.
  const int64_t port = line.size() > kPortColumn ? decimalValue(line.substr(kPortColumn)) : 0;
  out.portNumber = static_cast<int>(std::clamp<int64_t>(port, INT_MIN, INT_MAX));
  return out;
}

std::vector<BaseStationLine> parseBaseStationText(std::string_view text) {
  std::vector<BaseStationLine> lines;
  TextLines reader(text);
  std::string_view line;
  while (lines.size() < static_cast<size_t>(kStationSlots) && reader.next(line)) {
    if (auto parsed = parseBaseStationLine(line)) lines.push_back(std::move(*parsed));
  }
  return lines;
}

std::optional<std::vector<BaseStationLine>> readBaseStationFile(const std::string& path) {
  std::string bytes;
  if (!readWholeFile(path, bytes)) return std::nullopt;
  return parseBaseStationText(bytes);
}

SlotTable slotTableFrom(const std::vector<BaseStationLine>& lines) {
  SlotTable table;
  for (const BaseStationLine& l : lines) {
    if (table.count == kStationSlots) break;
    table.port[static_cast<size_t>(table.count)] = static_cast<uint8_t>(l.portNumber);
    table.station[static_cast<size_t>(table.count)] = static_cast<uint8_t>(l.stationNumber);
    ++table.count;
  }
  return table;
}

}  // namespace txfile
