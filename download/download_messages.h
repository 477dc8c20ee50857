#pragma once
// The three requests of a download, as handset messages: the header (its counter always 1),
// then the payload.

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/handset_message.h"

namespace txfile {

// Replaces `out` with the header of a download request.
void downloadHead(std::vector<uint8_t>& out, uint8_t type, uint16_t frameTotal,
                  uint16_t frameNumber, uint8_t handset);
// The search: frame 1 of 1, then the job's table codes in job order.
void fileStartRequest(std::vector<uint8_t>& out, uint8_t handset,
                      std::span<const uint8_t> tableCodes);
// The end exchange: frame 1 of 1, no payload.
void fileEndRequest(std::vector<uint8_t>& out, uint8_t handset);

}  // namespace txfile
