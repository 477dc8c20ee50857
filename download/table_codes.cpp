/*
 * Looks up table codes and turns the ticked boxes into a job's codes; each box adds one or two,
 * and 0 marks an unused place.
 */
#include "download/table_codes.h"

namespace txfile {
namespace {

// Table codes each box adds.
constexpr std::array<std::array<uint8_t, 2>, kTableBoxes> kBoxCodes{
    {{2, 0}, {3, 0}, {4, 5}, {8, 9}, {1, 0}, {7, 0}, {6, 0}}};

}  // namespace

std::optional<TableCode> tableCode(uint8_t code) {
  for (const TableCode& t : kTableCodes)
    if (t.code == code) return t;
  return std::nullopt;
}

std::vector<uint8_t> tableCodesFor(const TableBoxes& ticked) {
  std::vector<uint8_t> codes;
  for (int box = 0; box < kTableBoxes; ++box) {
    if (!ticked[static_cast<size_t>(box)]) continue;
    for (uint8_t code : kBoxCodes[static_cast<size_t>(box)])
      if (code != 0) codes.push_back(code);
  }
  // Added whatever is ticked, so no ticked box gives just {10}.
  codes.push_back(kVersionTableCode);
  return codes;
}

}  // namespace txfile
