#include "download/download_messages.h"

namespace txfile {

void downloadHead(std::vector<uint8_t>& out, uint8_t type, uint16_t frameTotal,
                  uint16_t frameNumber, uint8_t handset) {
  out.assign({type, 0x01, static_cast<uint8_t>(frameTotal >> 8),
              static_cast<uint8_t>(frameTotal & 0xFF), static_cast<uint8_t>(frameNumber >> 8),
              static_cast<uint8_t>(frameNumber & 0xFF), handset});
}

void fileStartRequest(std::vector<uint8_t>& out, uint8_t handset,
                      std::span<const uint8_t> tableCodes) {
  downloadHead(out, kFileStartRequest, 1, 1, handset);
  out.insert(out.end(), tableCodes.begin(), tableCodes.end());
}

void fileEndRequest(std::vector<uint8_t>& out, uint8_t handset) {
  downloadHead(out, kFileEndRequest, 1, 1, handset);
}

}  // namespace txfile
