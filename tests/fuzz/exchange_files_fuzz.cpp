// Fuzz target: the exchange files the host or the installer writes and the gateway reads at
// start-up or on a power-on request. The input is read, through the real paths of a
// program directory, as the base-station file, the handset list, the version stamp file
// and the hotel-name file at once, and checked against what each file's rules allow:
// - at most 8 stations, each line at least 4 characters, station numbers 0-9, and its text
//   shown to the operator as valid UTF-8;
// - at most 80 handsets, numbered once each, in list order, each bound to a configured
//   station (or slot 0), one device row for each;
// - a version stamp of exactly 14 characters: the first line when it has 14, else the
//   default and a box;
// - a hotel-name field of exactly 20 bytes: the first line centred, or its first 20 bytes.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "common/gbk.h"
#include "common/text_lines.h"
#include "common/wall_clock.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/input_directory.h"
#include "host/exchange_files.h"
#include "link/base_station_file.h"
#include "protocol/handset_table.h"
#include "radiotest/utf16_text.h"
#include "support/fakes.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

// The first line as the readers take it: after a UTF-8 byte-order mark.
std::string_view firstLine(std::string_view text) {
  TextLines lines(skipByteOrderMark(text));
  std::string_view line;
  return lines.next(line) ? line : std::string_view();
}

void checkStations(const ExchangeFiles& files, std::string_view text, SlotTable& slots) {
  const auto stations = readBaseStationFile(files.stationListPath());
  FUZZ_CHECK(stations.has_value());
  FUZZ_CHECK(stations->size() <= static_cast<size_t>(kStationSlots));
  for (const BaseStationLine& line : *stations) {
    FUZZ_CHECK(line.raw.size() >= 4 && text.find(line.raw) != std::string_view::npos);
    FUZZ_CHECK(line.stationNumber >= 0 && line.stationNumber <= 9);
    const std::string shown = gbkToUtf8(line.raw);
    FUZZ_CHECK(shown == wellFormedUtf8(shown));
  }
  slots = SlotTable{};
  for (const BaseStationLine& line : *stations) slots.add(line.portNumber, line.stationNumber);
  FUZZ_CHECK(slots.count == static_cast<int>(stations->size()));
}

void checkHandsets(const ExchangeFiles& files, const SlotTable& slots) {
  HandsetTable table;
  std::vector<std::pair<int, uint8_t>> rows;
  table.addListener([&](int index, uint8_t number) { rows.emplace_back(index, number); });
  testing::RecordingBoxes boxes;
  table.loadList(files.handsetListPath(), slots, boxes);
  FUZZ_CHECK(boxes.texts().empty());

  const std::vector<uint8_t> numbers = table.numbersInListOrder();
  FUZZ_CHECK(table.registeredCount() <= HandsetTable::kRecords);
  FUZZ_CHECK(numbers.size() == static_cast<size_t>(table.registeredCount()));
  FUZZ_CHECK(std::set<uint8_t>(numbers.begin(), numbers.end()).size() == numbers.size());
  FUZZ_CHECK(rows.size() == numbers.size());
  for (size_t i = 0; i < rows.size(); ++i)
    FUZZ_CHECK(rows[i].first == static_cast<int>(i) && rows[i].second == numbers[i]);
  for (int i = 0; i < HandsetTable::kRecords; ++i) {
    const HandsetRecord& r = table.record(i);
    if (!r.registered) continue;
    FUZZ_CHECK(r.slot == 0 || r.slot < slots.count);
    FUZZ_CHECK(!r.online && r.address == kUnknownAddress);
  }
}

void checkVersionStamp(ExchangeFiles& files, std::string_view text,
                       testing::RecordingBoxes& boxes) {
  boxes.clear();
  const std::string stamp = files.versionStamp();
  const std::string_view line = firstLine(text);
  if (line.size() == ExchangeFiles::kVersionStampLength) {
    FUZZ_CHECK(stamp == line && boxes.texts().empty());
  } else {
    FUZZ_CHECK(stamp == ExchangeFiles::kDefaultVersionStamp && boxes.texts().size() == 1);
  }
}

void checkHotelName(ExchangeFiles& files, std::string_view text) {
  const auto field = files.hotelNameField();
  const std::string_view got(reinterpret_cast<const char*>(field.data()), field.size());
  const std::string_view line = firstLine(text);
  const size_t width = ExchangeFiles::kHotelNameWidth;
  if (line.size() >= width) {
    FUZZ_CHECK(got == line.substr(0, width));
  } else {
    const size_t lead = (width - line.size()) / 2;
    FUZZ_CHECK(got.substr(0, lead) == std::string(lead, ' '));
    FUZZ_CHECK(got.substr(lead, line.size()) == line);
    FUZZ_CHECK(got.substr(lead + line.size()) == std::string(width - lead - line.size(), ' '));
  }
}

void run(const uint8_t* data, size_t size) {
  // The four files read as the input.
  static const fuzzing::InputDirectory home([](const ExchangeFiles& files) {
    return std::vector<std::string>{files.stationListPath(), files.handsetListPath(),
                                    files.versionStampPath(), files.hotelNamePath()};
  });
  home.write(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  testing::RecordingBoxes boxes;
  testing::FixedWallClock wall(std::tm{});
  ExchangeFiles files(home.path(), boxes, wall);
  SlotTable slots;
  checkStations(files, text, slots);
  checkHandsets(files, slots);
  checkVersionStamp(files, text, boxes);
  checkHotelName(files, text);
}

}  // namespace
}  // namespace txfile

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  txfile::run(data, size);
  return 0;
}
