#pragma once
// The registry of the installation's handsets: 80 records filled once at start-up from the
// handset list "TXT/点菜机.txt". Adding takes the last free record, so walking the table from
// record 79 down to record 0 meets the handsets in the order of the list.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/address.h"
#include "common/file_report.h"
#include "common/message_boxes.h"
#include "link/slot_table.h"

namespace txfile {

struct HandsetRecord {
  bool registered = false;
  uint8_t number = 0;
  bool online = false;  // passed the handset check since start-up; never cleared
  // The link test's fields are kept by the test engine (TestEngine::TestFields).
  Address address = kUnknownAddress;  // follows the last successful check
  uint8_t slot = 0;                   // station slot through which it was last heard
};

class HandsetTable {
 public:
  static constexpr int kRecords = 80;

  // Called once for every newly added handset, within the adding: registration index and
  // handset number. The device list and the request slots listen.
  using AddedListener = std::function<void(int index, uint8_t number)>;
  void addListener(AddedListener listener) { listeners_.push_back(std::move(listener)); }

  // Reads the handset list file at `path` and adds its handsets; a file that cannot be
  // opened shows its box (ProtocolFileFailure::kHandsetListUnread) and registers nothing.
  // The lines not taken are named on standard error (writeLineNotes).
  void loadList(const std::string& path, const SlotTable& slots, MessageBoxes& boxes);
  // The same rules on the file's bytes (TextLines), after a byte-order mark. A line of 5
  // bytes or more counts towards the 80 the list may name; it is skipped, and named in the
  // notes returned, when its first three bytes hold no digit (it would become handset 000)
  // or its fifth is not the station digit. Lines too short to count that are not blank,
  // and every line after the 80th counted one, are named too.
  std::vector<LineNote> loadListText(std::string_view text, const SlotTable& slots);

  // Adds handset `number` bound to station `slot`; true when it was already present.
  bool add(uint8_t number, int slot);

  // The handset check: true when `number` is registered; then records slot, online and
  // address in the first matching record from record 79 down.
  bool check(uint8_t number, int slot, const Address& from);

  int registeredCount() const { return registeredCount_; }
  HandsetRecord& record(int i) { return records_[static_cast<size_t>(i)]; }
  const HandsetRecord& record(int i) const { return records_[static_cast<size_t>(i)]; }
  // First registered record with `number`, walking from record 79 down; nullptr when none.
  HandsetRecord* find(uint8_t number);
  const HandsetRecord* find(uint8_t number) const;
  // The registered handset numbers in list order (records 79 down to 0).
  std::vector<uint8_t> numbersInListOrder() const;

 private:
  std::array<HandsetRecord, kRecords> records_{};
  int registeredCount_ = 0;
  std::vector<AddedListener> listeners_;
};

// Handset numbers as people read them, three digits each, for the event log: "001, 007".
std::string handsetNumbersText(const std::vector<uint8_t>& numbers);
// "1 handset", "3 handsets".
std::string handsetCountText(size_t count);

}  // namespace txfile
