/*
 * Builds the download's search and end-exchange requests: downloadHead replaces the buffer with a
 * zeroed header and writes it, then each request appends its payload, if any.
 */
#include "download/download_messages.h"

namespace txfile {
namespace {

// A download request's counter is always 1; the handset does not read it.
constexpr uint8_t kDownloadCounter = 0x01;

}  // namespace

void downloadHead(std::vector<uint8_t>& out, uint8_t type, uint16_t frameTotal,
                  uint16_t frameNumber, uint8_t handset) {
  // Any earlier content of out is dropped, so a buffer reused between requests never carries an
  // old payload.
  out.assign(MessageHeader::kSize, 0);
  MessageHeader{type, kDownloadCounter, frameTotal, frameNumber, handset}.write(out);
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
