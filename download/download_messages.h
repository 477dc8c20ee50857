#pragma once
// The three requests of a download, as handset messages: type, 0x01, frame total, frame
// number, handset number, then the payload; numbers big-endian.

#include <cstdint>
#include <span>
#include <vector>

namespace txfile {

inline constexpr uint8_t kFileStartRequest = 0x56;
inline constexpr uint8_t kFileTransferRequest = 0x58;
inline constexpr uint8_t kFileEndRequest = 0x5A;

// Replaces `out` with the common head of a download request.
void downloadHead(std::vector<uint8_t>& out, uint8_t type, uint16_t frameTotal,
                  uint16_t frameNumber, uint8_t handset);
// The search: frame 1 of 1, then the job's table codes in job order.
void fileStartRequest(std::vector<uint8_t>& out, uint8_t handset,
                      std::span<const uint8_t> tableCodes);
// The end exchange: frame 1 of 1, no payload.
void fileEndRequest(std::vector<uint8_t>& out, uint8_t handset);

}  // namespace txfile
