#include "protocol/handset_table.h"

#include "common/decimal.h"
#include "common/text_lines.h"

namespace txfile {
namespace {

constexpr size_t kShortestListLine = 5;
constexpr int kMostListLines = 80;

// The handset number field, three characters read as a decimal number and kept in one byte
// (300 becomes 44).
uint8_t handsetNumberField(std::string_view field) {
  return static_cast<uint8_t>(decimalValue(field));
}

// Returns false once the list's line limit is reached and reading must stop.
bool takeListLine(HandsetTable& table, std::string_view line, const SlotTable& slots,
                  int& counted) {
  if (line.size() < kShortestListLine) return true;
  uint8_t number = handsetNumberField(line.substr(0, 3));
  char digit = line[4];
  int station = (digit >= '0' && digit <= '9' ? digit - '0' : 0) - 1;
  if (station > 7) station = 0;
  table.add(number, slots.slotForStation(station));
  return ++counted < kMostListLines;
}

}  // namespace

void HandsetTable::loadList(const std::string& path, const SlotTable& slots, MessageBoxes& boxes) {
  std::string bytes;
  if (!readWholeFile(path, bytes)) {
    boxes.show("读取文件出错：" + path);
    return;
  }
  loadListText(bytes, slots);
}

void HandsetTable::loadListText(std::string_view text, const SlotTable& slots) {
  int counted = 0;
  TextLines reader(text);
  std::string_view line;
  while (reader.next(line)) {
    if (!takeListLine(*this, line, slots, counted)) break;
  }
}

bool HandsetTable::add(uint8_t number, int slot) {
  int freeRecord = -1;
  for (int i = 0; i < kRecords; ++i) {
    HandsetRecord& r = records_[static_cast<size_t>(i)];
    if (!r.registered) {
      freeRecord = i;
    } else if (r.number == number) {
      return true;
    }
  }
  // A full table takes no more handsets rather than overwriting record 0.
  if (freeRecord < 0) return false;
  HandsetRecord& r = records_[static_cast<size_t>(freeRecord)];
  r.number = number;
  r.registered = true;
  r.slot = static_cast<uint8_t>(slot);
  for (const auto& listener : listeners_) listener(registeredCount_, number);
  ++registeredCount_;
  return false;
}

bool HandsetTable::check(uint8_t number, int slot, const Address& from) {
  HandsetRecord* r = find(number);
  if (!r) return false;
  r->slot = static_cast<uint8_t>(slot);
  r->online = true;
  // Byte by byte: the download threads read the address without a lock.
  for (size_t i = 0; i < from.size(); ++i) r->address[i] = from[i];
  return true;
}

HandsetRecord* HandsetTable::find(uint8_t number) {
  for (int i = kRecords - 1; i >= 0; --i) {
    HandsetRecord& r = records_[static_cast<size_t>(i)];
    if (r.registered && r.number == number) return &r;
  }
  return nullptr;
}

const HandsetRecord* HandsetTable::find(uint8_t number) const {
  return const_cast<HandsetTable*>(this)->find(number);
}

std::vector<uint8_t> HandsetTable::numbersInListOrder() const {
  std::vector<uint8_t> out;
  for (int i = kRecords - 1; i >= 0; --i) {
    const HandsetRecord& r = records_[static_cast<size_t>(i)];
    if (r.registered) out.push_back(r.number);
  }
  return out;
}

}  // namespace txfile
