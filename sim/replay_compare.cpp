/*
 * Compares messages the gateway sends during a replay with those in a capture, and names each
 * message for the report. A field is a byte range with a display format. Every message shares a
 * head (handset at byte 6, frame total and frame number as words at bytes 2 and 4), and its body
 * fields are chosen by the type in byte 0. compareGatewayMessages lists each field that differs
 * along with both shown values. samePlace decides whether a sent message stands where a captured
 * one does by comparing type and key bytes, and sameMessage compares whole messages apart from
 * byte 1.
 */
#include "sim/replay_compare.h"

#include <algorithm>

#include "common/gbk.h"
#include "common/hex_text.h"
#include "sim/handset_message.h"

namespace txfile::sim {
namespace {

// Zero is used as the length that means to the end, so no field can have zero length.
constexpr size_t kToEnd = 0;
constexpr size_t kStampBytes = 14;
constexpr uint8_t kVersionTable = 10;

enum class Format { kByte, kWord, kText, kLines, kCodes, kStamp, kHex };

// A field of a message: its bytes [from, from + length), or to the end with kToEnd.
struct Field {
  const char* name;
  size_t from;
  size_t length;
  Format format;
};

constexpr Field kHead[] = {{"handset", 6, 1, Format::kByte},
                           {"frame total", 2, 2, Format::kWord},
                           {"frame number", 4, 2, Format::kWord}};

// A field that starts past the end is empty and one that runs past it is cut: from 9, length 1, on
// an 8-byte message gives nothing.
std::span<const uint8_t> bytesOf(std::span<const uint8_t> m, const Field& f) {
  if (f.from >= m.size()) return {};
  return m.subspan(f.from,
                   f.length == kToEnd ? m.size() - f.from : std::min(f.length, m.size() - f.from));
}

std::string gbkText(std::span<const uint8_t> b) {
  return gbkToUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

std::string shown(std::span<const uint8_t> b, Format format) {
  switch (format) {
    case Format::kByte:
      // Fields shorter than the format needs are shown as "-".
      return b.empty() ? "-" : std::to_string(b[0]);
    case Format::kWord:
      return b.size() < 2 ? "-" : std::to_string(be16(b, 0));
    case Format::kText:
    case Format::kStamp:
      return "\"" + gbkText(b) + "\"";
    case Format::kLines: {
      std::string out;
      // Page lines are joined with " | " inside one quoted string.
      for (const std::string& line : pageLines(b)) out += (out.empty() ? "" : " | ") + line;
      return "\"" + out + "\"";
    }
    case Format::kCodes: {
      std::string out;
      for (uint8_t c : b) out += (out.empty() ? "" : " ") + std::to_string(c);
      return out.empty() ? "none" : out;
    }
    case Format::kHex:
      return b.empty() ? "none" : toSpacedHex(b);
  }
  return {};
}

bool isStamp(std::span<const uint8_t> b) {
  return b.size() == kStampBytes &&
         std::all_of(b.begin(), b.end(), [](uint8_t c) { return c >= '0' && c <= '9'; });
}

// The fields of a message after its head, by type.
std::vector<Field> bodyFields(std::span<const uint8_t> m) {
  // The caller checks that the message is not empty before byte 0 is read. Types without a listed
  // layout are compared as one hex body.
  switch (m[0]) {
    case kPowerOnReply:
      return {{"hotel name", 13, 20, Format::kText},
              {"version stamp", 33, kStampBytes, Format::kStamp},
              {"answer flag", 47, kToEnd, Format::kHex}};
    case kReply:
      return {{"AppID", 7, 1, Format::kByte},
              {"pages", 8, 1, Format::kByte},
              {"page", 9, 1, Format::kByte},
              {"text", 10, kToEnd, Format::kLines}};
    case kReplyShort:
      return {{"text", 7, kToEnd, Format::kLines}};
    case kFileStartReq:
      return {{"tables", 7, kToEnd, Format::kCodes}};
    case kFileTransferReq:
      return {{"table", 7, 1, Format::kByte},
              {"records", 8, 1, Format::kByte},
              {"record bytes", 9, kToEnd,
               m.size() > 7 && m[7] == kVersionTable ? Format::kStamp : Format::kText}};
    case kFileEndReq:
      return {{"body", 7, kToEnd, Format::kHex}};
    case kTestFrame:
      return {{"words", 7, kToEnd, Format::kHex}};
    case kTestAnswer:
      return {{"body", 7, kToEnd, Format::kHex}};
    default:
      return {{"body", 7, kToEnd, Format::kHex}};
  }
}

}  // namespace

std::string gatewayMessageTitle(std::span<const uint8_t> m) {
  if (m.empty()) return "empty message";
  // A byte beyond the message is shown as "?" instead of being read.
  auto n = [&](size_t at) { return at < m.size() ? std::to_string(m[at]) : std::string("?"); };
  switch (m[0]) {
    case kPowerOnReply:
      return "power-on reply";
    case kReply:
      return "reply (AppID " + n(7) + ", page " + n(9) + " of " + n(8) + ")";
    case kReplyShort:
      return "short reply";
    case kFileStartReq:
      return "download search";
    case kFileTransferReq:
      return "download frame (table " + n(7) + ", frame " + std::to_string(be16(m, 4)) + " of " +
             std::to_string(be16(m, 2)) + ")";
    case kFileEndReq:
      return "download end";
    case kTestFrame:
      return "test frame " + std::to_string(be16(m, 4));
    case kTestAnswer:
      return "test answer";
    default:
      return messageTypeName(m[0]);
  }
}

bool sameType(std::span<const uint8_t> captured, std::span<const uint8_t> sent) {
  return !captured.empty() && !sent.empty() && captured[0] == sent[0];
}

// Replies must match in AppID and page, download frames in table and frame number, test frames in
// frame number, and test answers in bytes 2-5. Any other type matches on its type alone.
bool samePlace(std::span<const uint8_t> captured, std::span<const uint8_t> sent) {
  if (!sameType(captured, sent)) return false;
  auto same = [&](size_t from, size_t n) {
    const Field f{"", from, n, Format::kHex};
    const auto a = bytesOf(captured, f), b = bytesOf(sent, f);
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  };
  switch (captured[0]) {
    case kReply:
      return same(7, 1) && same(9, 1);
    case kFileTransferReq:
      return same(7, 1) && same(4, 2);
    case kTestFrame:
      return same(4, 2);
    case kTestAnswer:
      return same(2, 4);
    default:
      return true;
  }
}

// Requires equal size and type and compares from byte 2 on, so two messages that differ only in
// byte 1 count as the same.
bool sameMessage(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && !a.empty() && a[0] == b[0] &&
         std::equal(a.begin() + 2, a.end(), b.begin() + 2);
}

// True only for the three download message types: search, frame and end.
bool isSentAgainOnATimer(std::span<const uint8_t> m) {
  return !m.empty() && (m[0] == kFileStartReq || m[0] == kFileTransferReq || m[0] == kFileEndReq);
}

std::vector<FieldDifference> compareGatewayMessages(std::span<const uint8_t> captured,
                                                    std::span<const uint8_t> sent) {
  std::vector<FieldDifference> out;
  // When either message is empty or the types differ, the fields are not compared and one
  // "message" entry with both titles is reported.
  if (captured.empty() || sent.empty() || captured[0] != sent[0]) {
    out.push_back({"message", gatewayMessageTitle(captured), gatewayMessageTitle(sent)});
    return out;
  }
  std::vector<Field> fields(std::begin(kHead), std::end(kHead));
  const std::vector<Field> body = bodyFields(captured);
  fields.insert(fields.end(), body.begin(), body.end());
  for (const Field& f : fields) {
    const auto a = bytesOf(captured, f), b = bytesOf(sent, f);
    if (std::equal(a.begin(), a.end(), b.begin(), b.end())) continue;
    // A sent stamp of 14 digits is accepted even when it differs from the captured one.
    if (f.format == Format::kStamp && isStamp(b)) continue;  // renewed
    out.push_back({f.name, shown(a, f.format), shown(b, f.format)});
  }
  return out;
}

}  // namespace txfile::sim
