#pragma once
// The numbers of the pcapng format that its writer (pcapng_blocks.h) and its reader
// (pcapng_reader.h) share: block types, the byte-order magic, option codes.

#include <cstdint>

namespace txfile::watch::pcapng {

inline constexpr uint32_t kSectionHeaderBlock = 0x0A0D0D0A;  // the same in either byte order
inline constexpr uint32_t kInterfaceDescriptionBlock = 0x00000001;
inline constexpr uint32_t kSimplePacketBlock = 0x00000003;
inline constexpr uint32_t kEnhancedPacketBlock = 0x00000006;
inline constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;

inline constexpr uint16_t kOptEndOfOpt = 0;
inline constexpr uint16_t kOptComment = 1;
inline constexpr uint16_t kShbUserAppl = 4;
inline constexpr uint16_t kIfName = 2;
inline constexpr uint16_t kIfDescription = 3;
inline constexpr uint16_t kIfTsresol = 9;
inline constexpr uint16_t kIfTsoffset = 14;
inline constexpr uint16_t kEpbFlags = 2;
inline constexpr uint16_t kEpbDropCount = 4;

}  // namespace txfile::watch::pcapng
