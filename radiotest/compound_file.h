#pragma once
// The compound file that holds a workbook: a 512-byte header, a sector allocation table
// (FAT), a directory and the stream's sectors, all in 512-byte sectors. Only what a record
// needs: one stream under the root storage, large enough to live in regular sectors (so no
// mini stream), at most 109 FAT sectors (all listed in the header, no DIFAT sectors).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace txfile {

inline constexpr size_t kCompoundSectorSize = 512;
// Streams shorter than this would belong in the mini stream, which is never written.
inline constexpr size_t kMiniStreamCutoff = 4096;
// 109 FAT sectors of 128 entries map the FAT itself, one directory sector and the stream.
inline constexpr size_t kMaxCompoundStreamSize = (109 * 128 - 109 - 1) * kCompoundSectorSize;

// The file's layout, which the tests' reader (tests/support/compound_file_reader.h) reads too.
namespace compound {

inline constexpr std::string_view kSignature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};
inline constexpr uint32_t kFreeSector = 0xFFFFFFFF;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFatSector = 0xFFFFFFFD;
inline constexpr uint32_t kNoStream = 0xFFFFFFFF;
inline constexpr size_t kEntriesPerFatSector = kCompoundSectorSize / 4;
inline constexpr size_t kHeaderFatSlots = 109;
inline constexpr size_t kDirectoryEntrySize = 128;
inline constexpr size_t kMaxEntryNameUnits = 31;

inline constexpr uint8_t kUnusedEntry = 0;
inline constexpr uint8_t kStreamObject = 2;
inline constexpr uint8_t kRootObject = 5;
inline constexpr uint8_t kBlack = 1;

// Header fields.
inline constexpr size_t kMajorVersionAt = 0x1A;
inline constexpr size_t kByteOrderAt = 0x1C;
inline constexpr size_t kSectorShiftAt = 0x1E;
inline constexpr size_t kFatSectorCountAt = 0x2C;
inline constexpr size_t kFirstDirectorySectorAt = 0x30;
inline constexpr size_t kDifatSectorCountAt = 0x48;
inline constexpr size_t kHeaderFatAt = 0x4C;

// Directory entry fields.
inline constexpr size_t kNameLengthAt = 0x40;
inline constexpr size_t kObjectTypeAt = 0x42;
inline constexpr size_t kColorAt = 0x43;
inline constexpr size_t kLeftSiblingAt = 0x44;
inline constexpr size_t kRightSiblingAt = 0x48;
inline constexpr size_t kChildAt = 0x4C;
inline constexpr size_t kStartSectorAt = 0x74;
inline constexpr size_t kStreamSizeAt = 0x78;

inline constexpr size_t sectorsFor(size_t bytes) {
  return (bytes + kCompoundSectorSize - 1) / kCompoundSectorSize;
}

}  // namespace compound

// Builds the file with `stream` under `streamName` (at most 31 UTF-16 units). False when
// the stream is shorter than kMiniStreamCutoff or longer than kMaxCompoundStreamSize.
bool buildCompoundFile(std::u16string_view streamName, std::string_view stream, std::string& file);

}  // namespace txfile
