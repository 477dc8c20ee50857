#pragma once
// Handset messages, the payload of data frames: a seven-byte head (type, counter, frame
// total, frame number, handset number; 16-bit fields big-endian) and a body. The builders
// make what a simulated handset sends; describeMessage() decodes anything either side sends.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace txfile::sim {

enum MessageType : uint8_t {
  kPowerOnReq = 0x50,
  kPowerOnReply = 0x51,
  kReplyShort = 0x53,
  kCommonReq = 0x54,
  kReply = 0x55,
  kFileStartReq = 0x56,
  kFileStartCnf = 0x57,
  kFileTransferReq = 0x58,
  kFileTransferCnf = 0x59,
  kFileEndReq = 0x5A,
  kFileEndCnf = 0x5B,
  kTestFrame = 0x5C,
  kTestCnf = 0x5D,
  kTestReq = 0x5E,
  kTestAnswer = 0x5F,
  kAppDataReq = 0xD2,
  kLinkTestReq = 0xD6,
};

inline constexpr size_t kHeadBytes = 7;
// A handset cuts a business request into frames of at most this many data bytes.
inline constexpr size_t kRequestBytesPerFrame = 100;

uint16_t be16(std::span<const uint8_t> m, size_t at);  // 0 past the end

std::vector<uint8_t> messageHead(uint8_t type, uint8_t counter, uint16_t total, uint16_t number,
                                 uint8_t handset);

// DCB_AP_POWERON_REQ; the ten characters start with "IS", which asks for the answer flag.
std::vector<uint8_t> powerOnRequest(uint8_t counter, uint8_t handset);

// A business request as DCB_AP_COMMON_REQ messages (page-request flag 0), numbered from 1,
// each with up to kRequestBytesPerFrame data bytes; counters run from firstCounter.
std::vector<std::vector<uint8_t>> commonRequest(uint8_t firstCounter, uint8_t handset, uint8_t app,
                                                uint8_t page, std::span<const uint8_t> data);

// A page request: DCB_AP_COMMON_REQ with the page-request flag set.
std::vector<uint8_t> pageRequest(uint8_t counter, uint8_t handset, uint8_t app, uint8_t page);

// DCB_AP_TEST_REQ of `length` bytes (at least 7) whose body repeats `fill`.
std::vector<uint8_t> testRequest(uint8_t counter, uint8_t handset, size_t length, uint8_t fill,
                                 uint16_t a, uint16_t b);

// AP_COM_TEST_REQ: the type and ten zero words.
std::vector<uint8_t> linkTestRequest();

// The confirmations of the download requests and of the test frame, answering `request`.
std::vector<uint8_t> fileStartCnf(uint8_t counter, uint8_t handset);
std::vector<uint8_t> fileTransferCnf(uint8_t counter, uint8_t handset,
                                     std::span<const uint8_t> request, uint8_t status);
std::vector<uint8_t> fileEndCnf(uint8_t counter, uint8_t handset);
std::vector<uint8_t> testCnf(uint8_t counter, uint8_t handset, std::span<const uint8_t> testFrame);

// A handset number as the handsets and the host write it: zero-padded to three digits ("007").
std::string threeDigits(int handset);

// "DCB_AP_POWERON_REQ", ... or "0x..".
std::string messageTypeName(uint8_t type);

// The display lines of a page text (20 bytes each), decoded from GBK, trailing spaces cut.
std::vector<std::string> pageLines(std::span<const uint8_t> pageText);

// The message as a JSON object: type, name, head fields and the fields of its body, texts
// decoded from GBK to UTF-8.
std::string describeMessage(std::span<const uint8_t> m);

}  // namespace txfile::sim
