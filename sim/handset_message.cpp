/*
 * Builds the byte messages a simulated handset sends and turns any handset message into a JSON
 * description. Every builder starts from messageHead, the seven-byte head of type, counter,
 * big-endian frame total and frame number, and handset number, then appends its body. The
 * confirmations copy the total and number fields of the message they answer through be16.
 * describeMessage reads the same head back, then picks body fields by type, decoding text from GBK
 * through gbkText and pageLines.
 */
#include "sim/handset_message.h"

#include <cstdio>

#include "common/gbk.h"
#include "common/hex_text.h"
#include "common/json_line.h"

namespace txfile::sim {
namespace {

// A page text is shown in lines of this many bytes; pageLines cuts at every multiple of it.
constexpr size_t kDisplayLineBytes = 20;

// High byte first, the big-endian order that be16 reads back.
void put16(std::vector<uint8_t>& m, uint16_t v) {
  m.push_back(static_cast<uint8_t>(v >> 8));
  m.push_back(static_cast<uint8_t>(v & 0xFF));
}

std::string gbkText(std::span<const uint8_t> bytes) {
  return gbkToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Trailing spaces and NUL bytes are both treated as padding of a display line.
std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Returns an empty span instead of calling subspan past the end, so a message with no body decodes
// with an empty one.
std::span<const uint8_t> tail(std::span<const uint8_t> m, size_t from) {
  return from < m.size() ? m.subspan(from) : std::span<const uint8_t>{};
}

}  // namespace

uint16_t be16(std::span<const uint8_t> m, size_t at) {
  // A field that would reach past the last byte reads as 0, for example offset 5 in a 6-byte
  // message.
  if (at + 1 >= m.size()) return 0;
  return static_cast<uint16_t>(m[at] << 8 | m[at + 1]);
}

// Seven bytes: type, counter, total high and low, number high and low, handset.
std::vector<uint8_t> messageHead(uint8_t type, uint8_t counter, uint16_t total, uint16_t number,
                                 uint8_t handset) {
  std::vector<uint8_t> m{type, counter};
  put16(m, total);
  put16(m, number);
  m.push_back(handset);
  return m;
}

std::vector<uint8_t> powerOnRequest(uint8_t counter, uint8_t handset) {
  // A single frame, total and number both 1, followed by the ten ASCII bytes without a terminating
  // NUL: 17 bytes in all.
  std::vector<uint8_t> m = messageHead(kPowerOnReq, counter, 1, 1, handset);
  for (char c : std::string_view("ISSIM-V1.0")) m.push_back(static_cast<uint8_t>(c));
  return m;
}

std::vector<std::vector<uint8_t>> commonRequest(uint8_t firstCounter, uint8_t handset, uint8_t app,
                                                uint8_t page, std::span<const uint8_t> data) {
  // At least one frame even with no data; otherwise the size is rounded up to whole frames, so 250
  // bytes give 3 frames carrying 100, 100 and 50.
  size_t frames =
      data.empty() ? 1 : (data.size() + kRequestBytesPerFrame - 1) / kRequestBytesPerFrame;
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i < frames; ++i) {
    // Counters wrap at 256 through the uint8_t cast, and frame numbers start at 1.
    std::vector<uint8_t> m =
        messageHead(kCommonReq, static_cast<uint8_t>(firstCounter + i),
                    static_cast<uint16_t>(frames), static_cast<uint16_t>(i + 1), handset);
    m.push_back(app);
    m.push_back(page);
    // Byte 9 is the page-request flag, 0 for a business request; data follows from byte 10.
    m.push_back(0);
    auto part =
        data.subspan(i * kRequestBytesPerFrame,
                     std::min(kRequestBytesPerFrame, data.size() - i * kRequestBytesPerFrame));
    m.insert(m.end(), part.begin(), part.end());
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<uint8_t> pageRequest(uint8_t counter, uint8_t handset, uint8_t app, uint8_t page) {
  std::vector<uint8_t> m = messageHead(kCommonReq, counter, 1, 1, handset);
  m.push_back(app);
  m.push_back(page);
  m.push_back(1);
  return m;
}

std::vector<uint8_t> testRequest(uint8_t counter, uint8_t handset, size_t length, uint8_t fill,
                                 uint16_t a, uint16_t b) {
  std::vector<uint8_t> m = messageHead(kTestReq, counter, a, b, handset);
  // A length of 7 or less leaves the bare head; length 10 with fill 0xAA adds three 0xAA bytes.
  if (length > m.size()) m.resize(length, fill);
  return m;
}

std::vector<uint8_t> linkTestRequest() {
  // 21 bytes: the type byte and ten 16-bit zero words, with no seven-byte head.
  std::vector<uint8_t> m(21, 0);
  m[0] = kLinkTestReq;
  return m;
}

std::vector<uint8_t> fileStartCnf(uint8_t counter, uint8_t handset) {
  return messageHead(kFileStartCnf, counter, 1, 1, handset);
}

std::vector<uint8_t> fileTransferCnf(uint8_t counter, uint8_t handset,
                                     std::span<const uint8_t> request, uint8_t status) {
  // Echoes the request's total and frame number so the confirmation names the frame it answers;
  // byte 7, the table code, is echoed, or 0 when the request is too short.
  std::vector<uint8_t> m =
      messageHead(kFileTransferCnf, counter, be16(request, 2), be16(request, 4), handset);
  m.push_back(request.size() > 7 ? request[7] : 0);
  m.push_back(status);
  return m;
}

std::vector<uint8_t> fileEndCnf(uint8_t counter, uint8_t handset) {
  return messageHead(kFileEndCnf, counter, 1, 1, handset);
}

std::vector<uint8_t> testCnf(uint8_t counter, uint8_t handset, std::span<const uint8_t> testFrame) {
  // Echoes the test frame's total and number fields, bytes 2 to 5.
  return messageHead(kTestCnf, counter, be16(testFrame, 2), be16(testFrame, 4), handset);
}

std::string messageTypeName(uint8_t type) {
  switch (type) {
    case kPowerOnReq:
      return "DCB_AP_POWERON_REQ";
    case kPowerOnReply:
      return "POWERON_REPLY";
    case kReplyShort:
      return "REPLY_SHORT";
    case kCommonReq:
      return "DCB_AP_COMMON_REQ";
    case kReply:
      return "REPLY";
    case kFileStartReq:
      return "DCB_AP_FILESTART_REQ";
    case kFileStartCnf:
      return "DCB_AP_FILESTART_CNF";
    case kFileTransferReq:
      return "DCB_AP_FILETRANSFER_REQ";
    case kFileTransferCnf:
      return "DCB_AP_FILETRANSFER_CNF";
    case kFileEndReq:
      return "DCB_AP_FILEEND_REQ";
    case kFileEndCnf:
      return "DCB_AP_FILEEND_CNF";
    case kTestFrame:
      return "TEST_FRAME";
    case kTestCnf:
      return "DCB_AP_TEST_CNF";
    case kTestReq:
      return "DCB_AP_TEST_REQ";
    case kTestAnswer:
      return "TEST_ANSWER";
    case kAppDataReq:
      return "APP_RF_APP_DATA_REQ";
    case kLinkTestReq:
      return "AP_COM_TEST_REQ";
  }
  // Types not named above leave the switch and print as two hex digits, such as 0x7F.
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", type);
  return buf;
}

std::vector<std::string> pageLines(std::span<const uint8_t> text) {
  std::vector<std::string> lines;
  // A 45-byte text gives three lines, decoded from 20, 20 and 5 bytes.
  for (size_t at = 0; at < text.size(); at += kDisplayLineBytes)
    lines.push_back(
        trimRight(gbkText(text.subspan(at, std::min(kDisplayLineBytes, text.size() - at)))));
  return lines;
}

std::string describeMessage(std::span<const uint8_t> m) {
  JsonObject o;
  // An empty message has no type byte, so it gets only a name.
  if (m.empty()) return o.text("name", "empty").str();
  char type[8];
  std::snprintf(type, sizeof type, "0x%02X", m[0]);
  o.text("type", type)
      .text("name", messageTypeName(m[0]))
      .num("length", static_cast<int64_t>(m.size()));
  // The link test has no seven-byte head, so it is handled before the length check: up to ten
  // words read from offset 1.
  if (m[0] == kLinkTestReq) {
    std::vector<int64_t> words;
    for (size_t at = 1; at + 1 < m.size() && words.size() < 10; at += 2)
      words.push_back(be16(m, at));
    return o.nums("words", words).str();
  }
  // Any other message shorter than the head is shown only as hex.
  if (m.size() < kHeadBytes) return o.text("bytes", toSpacedHex(m)).str();
  o.num("counter", m[1]).num("total", be16(m, 2)).num("number", be16(m, 4)).num("handset", m[6]);
  auto body = tail(m, kHeadBytes);
  switch (m[0]) {
    case kPowerOnReq:
      o.text("info", gbkText(body.first(std::min<size_t>(10, body.size()))));
      break;
    case kPowerOnReply:
      // The body is decoded only when complete: six clock bytes at 7 to 12, a 20-byte hotel name
      // at 13, a 14-byte version at 33 and the answer flag at 47, 48 bytes in all.
      if (m.size() >= 48) {
        char when[32];
        std::snprintf(when, sizeof when, "%02u-%02u-%02u %02u:%02u:%02u", m[7], m[8], m[9], m[10],
                      m[11], m[12]);
        o.text("clock", when)
            .text("hotel", gbkText(m.subspan(13, 20)))
            .text("version", gbkText(m.subspan(33, 14)))
            .num("answer_flag", m[47]);
      }
      break;
    case kCommonReq:
      // App at byte 7, page at 8, the page-request flag at 9, and data from 10, shown both as hex
      // and as decoded text.
      if (m.size() >= 10) {
        auto data = tail(m, 10);
        o.num("app", m[7]).num("page", m[8]).flag("page_request", m[9] != 0);
        o.text("data", toSpacedHex(data)).text("text", gbkText(data));
      }
      break;
    case kReply:
      if (m.size() >= 10) {
        // Byte 8 is the page count and byte 9 the page shown; the page text follows from byte 10.
        o.num("app", m[7]).num("pages", m[8]).num("page", m[9]);
        o.texts("lines", pageLines(tail(m, 10)));
      }
      break;
    case kReplyShort:
      o.texts("lines", pageLines(body));
      break;
    case kFileStartReq: {
      // Every body byte is taken as one table code.
      std::vector<int64_t> codes(body.begin(), body.end());
      o.nums("tables", codes);
      break;
    }
    case kFileTransferReq:
      if (m.size() >= 9) {
        o.num("table", m[7]).num("records", m[8]);
        o.text("text", gbkText(tail(m, 9)));
      }
      break;
    case kFileTransferCnf:
      if (m.size() >= 9) o.num("table", m[7]).num("status", m[8]);
      break;
    case kTestFrame:
    case kTestCnf:
      // Only the frame-number field, bytes 4 and 5, is shown, as seq.
      o.num("seq", be16(m, 4));
      break;
    case kTestReq:
    case kTestAnswer:
      // a and b are the head's total and number fields; the first body byte is shown as the fill,
      // since testRequest repeats a single byte.
      o.num("a", be16(m, 2))
          .num("b", be16(m, 4))
          .num("body_length", static_cast<int64_t>(body.size()));
      if (!body.empty()) o.num("fill", body[0]);
      break;
    default:
      if (!body.empty()) o.text("body", toSpacedHex(body));
      break;
  }
  return o.str();
}

std::string threeDigits(int handset) {
  char number[16];
  // At least three digits: 7 gives "007", while 1234 stays "1234".
  std::snprintf(number, sizeof number, "%03d", handset);
  return number;
}

}  // namespace txfile::sim
