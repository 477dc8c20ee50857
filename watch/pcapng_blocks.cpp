/*
 * Encodes pcapng blocks into a byte string. Each public function opens a block with startBlock(),
 * appends its fixed fields and options through the helpers, and ends the option list.
 * finishBlock() then writes the total length into the header and appends it again at the end.
 * Every variable-length part is zero-padded to a multiple of 4, and the fixed fields already are
 * such multiples, so every block length is one too.
 */
#include "watch/pcapng_blocks.h"

#include <algorithm>
#include <cstring>

#include "common/gbk.h"
#include "watch/pcapng_codes.h"

namespace txfile::watch {
namespace {

using namespace pcapng;

constexpr uint8_t kNanoseconds = 9;  // if_tsresol: 10^-9 s

template <typename T>
void appendNumber(std::string& out, T value) {
  char bytes[sizeof value];
  // This copies the object's bytes as they lie in memory, so numbers come out in the host's byte
  // order with no conversion.
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

void pad(std::string& out, size_t length) {
  // Zeros up to the next multiple of 4: a length of 5 gets 3, and a length of 8 gets none because
  // the outer % 4 turns 4 into 0.
  out.append((4 - length % 4) % 4, '\0');
}

void appendOption(std::string& out, uint16_t code, std::string_view value) {
  appendNumber(out, code);
  // The stored length is the unpadded value size, so a reader must round it up to skip the
  // padding.
  appendNumber(out, static_cast<uint16_t>(value.size()));
  out.append(value);
  pad(out, value.size());
}

template <typename T>
void appendNumberOption(std::string& out, uint16_t code, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  // The value's raw bytes become an ordinary option; a 1-byte if_tsresol is followed by 3 pad
  // bytes.
  appendOption(out, code, {bytes, sizeof value});
}

// Cut where a whole UTF-8 character ends (a byte that starts none counts as one).
void appendTextOption(std::string& out, uint16_t code, std::string_view text) {
  size_t end = 0;
  while (end < text.size()) {
    // A length of 0 from utf8SequenceLength still advances one byte, so the loop always ends. end
    // grows only by whole sequences and stops before passing kMaxOptionText, so the length fits
    // the option's uint16_t.
    const size_t step = std::max<size_t>(1, utf8SequenceLength(text, end));
    if (end + step > kMaxOptionText) break;
    end += step;
  }
  appendOption(out, code, text.substr(0, end));
}

void appendEndOfOptions(std::string& out) {
  appendNumber(out, kOptEndOfOpt);
  appendNumber(out, uint16_t{0});
}

// Starts a block at the end of `out`; finishBlock() fills in its length.
size_t startBlock(std::string& out, uint32_t type) {
  const size_t start = out.size();
  appendNumber(out, type);
  // Placeholder total length, overwritten by finishBlock().
  appendNumber(out, uint32_t{0});
  return start;
}

void finishBlock(std::string& out, size_t start) {
  // The total includes the trailing length not yet appended. Example: a packet with 5 data bytes
  // and no comment reaches 48 bytes (8 header, 20 fixed, 8 padded data, 8 flags option, 4 end of
  // options), so 52 is written at both ends.
  const auto total = static_cast<uint32_t>(out.size() - start + sizeof(uint32_t));
  std::memcpy(out.data() + start + sizeof(uint32_t), &total, sizeof total);
  appendNumber(out, total);
}

}  // namespace

void appendSectionHeader(std::string& out, std::string_view application) {
  const size_t start = startBlock(out, kSectionHeaderBlock);
  appendNumber(out, kByteOrderMagic);
  appendNumber(out, uint16_t{1});  // version 1.0
  appendNumber(out, uint16_t{0});
  appendNumber(out, int64_t{-1});  // section length: not known
  appendTextOption(out, kShbUserAppl, application);
  appendEndOfOptions(out);
  finishBlock(out, start);
}

void appendInterfaceDescription(std::string& out, const InterfaceDescription& interface) {
  const size_t start = startBlock(out, kInterfaceDescriptionBlock);
  appendNumber(out, interface.linkType);
  appendNumber(out, uint16_t{0});  // reserved
  appendNumber(out, uint32_t{0});  // snapshot length: no limit
  appendTextOption(out, kIfName, interface.name);
  appendTextOption(out, kIfDescription, interface.description);
  appendNumberOption(out, kIfTsresol, kNanoseconds);
  appendEndOfOptions(out);
  finishBlock(out, start);
}

void appendEnhancedPacket(std::string& out, const EnhancedPacket& packet) {
  const size_t start = startBlock(out, kEnhancedPacketBlock);
  appendNumber(out, packet.interfaceId);
  // High 32 bits first, then low, counted in the nanosecond units that if_tsresol 9 announces.
  appendNumber(out, static_cast<uint32_t>(packet.timestampNs >> 32));
  appendNumber(out, static_cast<uint32_t>(packet.timestampNs & 0xFFFFFFFF));
  const auto length = static_cast<uint32_t>(packet.data.size());
  appendNumber(out, length);  // captured
  // Never below the captured length, so an originalLength of 0 records the packet as whole.
  appendNumber(out, std::max(length, packet.originalLength));
  out.append(packet.data);
  pad(out, packet.data.size());
  appendNumberOption(out, kEpbFlags, static_cast<uint32_t>(packet.direction));
  if (!packet.comment.empty()) appendTextOption(out, kOptComment, packet.comment);
  if (packet.dropCount != 0) appendNumberOption(out, kEpbDropCount, packet.dropCount);
  appendEndOfOptions(out);
  finishBlock(out, start);
}

}  // namespace txfile::watch
