#include "link/base_station_file.h"

#include <climits>
#include <fstream>

namespace txfile {
namespace {

constexpr size_t kMinLine = 4;
constexpr size_t kPortColumn = 5;  // the sixth character

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view withoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::optional<BaseStationLine> parseBaseStationLine(std::string_view line) {
  if (line.size() < kMinLine) return std::nullopt;
  BaseStationLine out;
  out.raw = std::string(line);
  out.stationNumber = isDigit(line[0]) ? line[0] - '0' : 0;
  size_t i = kPortColumn;
  while (i < line.size() && line[i] == ' ') ++i;
  long long port = 0;
  for (; i < line.size() && isDigit(line[i]); ++i) {
    port = port * 10 + (line[i] - '0');
    if (port > INT_MAX) port = INT_MAX;  // no such port: its open fails
  }
  out.portNumber = static_cast<int>(port);
  return out;
}

std::vector<BaseStationLine> parseBaseStationText(std::string_view text) {
  std::vector<BaseStationLine> lines;
  while (!text.empty() && lines.size() < static_cast<size_t>(kStationSlots)) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (auto parsed = parseBaseStationLine(withoutCr(line))) lines.push_back(std::move(*parsed));
  }
  return lines;
}

std::optional<std::vector<BaseStationLine>> readBaseStationFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<BaseStationLine> lines;
  std::string line;
  while (lines.size() < static_cast<size_t>(kStationSlots) && std::getline(in, line)) {
    if (auto parsed = parseBaseStationLine(withoutCr(line))) lines.push_back(std::move(*parsed));
  }
  return lines;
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
