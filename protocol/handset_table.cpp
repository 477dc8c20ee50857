// Placeholder until the handset table is built.
#include "protocol/handset_table.h"

namespace txfile {
HandsetRecord* HandsetTable::find(uint8_t) { return nullptr; }
const HandsetRecord* HandsetTable::find(uint8_t) const { return nullptr; }
std::vector<uint8_t> HandsetTable::numbersInListOrder() const { return {}; }
}  // namespace txfile
