#pragma once
// The blocks of a pcapng capture file, each appended whole to a byte string, so that a writer
// can put one block into the file with one write and a reader never meets half a block
// followed by another. Numbers are in the machine's byte order, which the section header's
// byte-order magic announces (little-endian on the PCs the gateway runs on). Every option
// list ends with opt_endofopt; every block carries its total length at both ends.

#include <cstdint>
#include <string>
#include <string_view>

namespace txfile::watch {

// A text option holds at most this many bytes; a longer text is cut at a character boundary.
inline constexpr size_t kMaxOptionText = 0xFFFC;

// Section header: byte-order magic, version 1.0, section length -1 (not known), and
// shb_userappl naming the writing program ("txfile 1.4.0").
void appendSectionHeader(std::string& out, std::string_view application);

// An interface of the section; interfaces are numbered from 0 in the order they are
// described. Snapshot length 0 (no limit); timestamps in nanoseconds (if_tsresol 9).
struct InterfaceDescription {
  uint16_t linkType = 0;
  std::string_view name;         // if_name
  std::string_view description;  // if_description
};
void appendInterfaceDescription(std::string& out, const InterfaceDescription& interface);

// Seen from the gateway: what it read (from a station or the host) is inbound, what it wrote
// is outbound. The values are epb_flags' direction bits.
enum class Direction : uint32_t { kInbound = 1, kOutbound = 2 };

// One packet, whole unless its original length says it was longer.
struct EnhancedPacket {
  uint32_t interfaceId = 0;
  uint64_t timestampNs = 0;  // since 1970-01-01 UTC
  Direction direction = Direction::kInbound;
  std::string_view data;        // the bytes
  std::string_view comment;     // opt_comment, UTF-8; left out when empty
  uint64_t dropCount = 0;       // epb_dropcount: packets lost before this one; left out when 0
  uint32_t originalLength = 0;  // the packet's length when `data` holds only its first bytes
};
void appendEnhancedPacket(std::string& out, const EnhancedPacket& packet);

}  // namespace txfile::watch
