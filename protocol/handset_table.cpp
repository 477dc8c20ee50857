/*
 * Loads the handset list into the fixed 80-record table, returning a note for each line it does
 * not take, and answers the dispatcher's handset checks. Adding scans every record, so a duplicate
 * number is found wherever it sits, and the new handset takes the highest-numbered free record.
 * Each new handset is announced to the listeners with its registration index before the count
 * grows. Lookups and the list-order walk both run from record 79 down, so they meet handsets in
 * the order the list gave them.
 */
#include "protocol/handset_table.h"

#include <cstdio>

#include "common/decimal.h"
#include "common/text_lines.h"
#include "protocol/protocol_box_texts.h"

namespace txfile {
namespace {

constexpr size_t kShortestListLine = 5;
constexpr int kMostListLines = 80;
constexpr size_t kNumberField = 3;
constexpr size_t kStationColumn = 4;  // the fifth character

}  // namespace

void HandsetTable::loadList(const std::string& path, const SlotTable& slots, MessageBoxes& boxes) {
  std::string bytes;
  int error = 0;
  // An unreadable file registers nothing and writes no line notes; only the box is shown.
  if (!readWholeFile(path, bytes, &error)) {
    boxes.show(protocolFileBox(ProtocolFileFailure::kHandsetListUnread, path, error));
    return;
  }
  writeLineNotes(path, loadListText(bytes, slots));
}

std::vector<LineNote> HandsetTable::loadListText(std::string_view text, const SlotTable& slots) {
  std::vector<LineNote> notes;
  const std::string_view body = skipByteOrderMark(text);
  if (body.size() != text.size())
    notes.push_back({0, "a UTF-8 byte-order mark at the start is skipped; the file should be GBK"});
  TextLines reader(body);
  std::string_view line;
  int counted = 0;
  for (int number = 1; reader.next(line); ++number) {
    // Once 80 lines have counted, every later line is only noted, and blank ones are passed over
    // silently.
    if (counted == kMostListLines) {
      if (!isBlankLine(line))
        notes.push_back({number, "not read: the list names 80 handsets at most"});
      continue;
    }
    if (line.size() < kShortestListLine) {
      if (!isBlankLine(line))
        notes.push_back({number, "skipped: a handset line has at least 5 bytes"});
      continue;
    }
    // Every line of 5 bytes or more counts towards the 80, usable or not, so the same lines
    // are read as ever.
    ++counted;
    // Safe to cut: a line that gets here has at least 5 bytes.
    const std::string_view numberField = line.substr(0, kNumberField);
    if (!readDecimal(numberField).hasDigits) {
      notes.push_back({number, "skipped: no handset number in bytes 1-3"});
      continue;
    }
    const char digit = line[kStationColumn];
    if (!isDecimalDigit(digit)) {
      notes.push_back({number, "skipped: no station digit in byte 5"});
      continue;
    }
    // Three characters read as a decimal number and kept in one byte (300 becomes 44).
    const auto handset = static_cast<uint8_t>(decimalValue(numberField));
    // Station digits are 1-based in the file: '1' gives station 0 and '8' gives 7. '9' would give
    // 8 and is folded to station 0.
    int station = digit - '0' - 1;
    if (station > 7) station = 0;
    add(handset, slots.slotForStation(station));
  }
  return notes;
}

bool HandsetTable::add(uint8_t number, int slot) {
  int freeRecord = -1;
  // The loop runs to the end even after finding a free record, so a duplicate in a higher record
  // is still caught. freeRecord ends as the last free index seen.
  for (int i = 0; i < kRecords; ++i) {
    HandsetRecord& r = records_[static_cast<size_t>(i)];
    if (!r.registered) {
      freeRecord = i;
    } else if (r.number == number) {
      // A duplicate keeps its first slot; the station on the later line is ignored.
      return true;
    }
  }
  // A full table takes no more handsets rather than overwriting record 0.
  if (freeRecord < 0) return false;
  HandsetRecord& r = records_[static_cast<size_t>(freeRecord)];
  r.number = number;
  r.registered = true;
  r.slot = static_cast<uint8_t>(slot);
  // Listeners see the count before it grows, so the first handset added gets index 0.
  for (const auto& listener : listeners_) listener(registeredCount_, number);
  ++registeredCount_;
  // False both for a new handset and for one refused by a full table.
  return false;
}

bool HandsetTable::check(uint8_t number, int slot, const Address& from) {
  HandsetRecord* r = find(number);
  if (!r) return false;
  // Each successful check overwrites the slot and address with where the handset was last heard;
  // online is only ever set here.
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
  // The non-const find changes nothing, so the const overload reuses it.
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

std::string handsetNumbersText(const std::vector<uint8_t>& numbers) {
  std::string text;
  for (uint8_t n : numbers) {
    char number[8];
    // Numbers run 0 to 255, so three digits always fit: 7 becomes "007".
    std::snprintf(number, sizeof number, "%03d", n);
    // The separator goes only between numbers: {1, 7} gives "001, 007", and an empty vector gives
    // "".
    text += (text.empty() ? "" : ", ") + std::string(number);
  }
  return text;
}

std::string handsetCountText(size_t count) {
  // Only exactly one is singular: 0 gives "0 handsets".
  return std::to_string(count) + (count == 1 ? " handset" : " handsets");
}

}  // namespace txfile
