/*
 * Lays out a version-3 compound file that holds one stream. The layout is a 512-byte header, then
 * the FAT sectors, one directory sector, and finally the stream padded to whole sectors.
 * buildCompoundFile first works out how many FAT sectors are needed. It then writes, in file
 * order, the header that points at the FAT and the directory, every FAT entry, the four directory
 * entries and the stream. directoryEntry fills one 128-byte entry with both siblings empty, so the
 * root's child link is the only link in the tree.
 */
#include "radiotest/compound_file.h"

#include <cstdint>

#include "radiotest/little_endian.h"

namespace txfile {
namespace {

using namespace compound;

// The name goes in as UTF-16LE units from offset 0, and the recorded length is in bytes and counts
// a terminating zero unit: an 8-unit name records 18, an empty name 0. Unused entries get color 0;
// every used one is black with no siblings.
std::string directoryEntry(std::u16string_view name, uint8_t type, uint32_t child, uint32_t start,
                           uint32_t size) {
  std::string e(kDirectoryEntrySize, '\0');
  for (size_t i = 0; i < name.size(); ++i) le::store16(e, 2 * i, name[i]);
  le::store16(e, kNameLengthAt, static_cast<uint16_t>(name.empty() ? 0 : 2 * (name.size() + 1)));
  e[kObjectTypeAt] = static_cast<char>(type);
  e[kColorAt] = static_cast<char>(type == kUnusedEntry ? 0 : kBlack);
  le::store32(e, kLeftSiblingAt, kNoStream);
  le::store32(e, kRightSiblingAt, kNoStream);
  le::store32(e, kChildAt, child);
  le::store32(e, kStartSectorAt, start);
  le::store32(e, kStreamSizeAt, size);
  return e;
}

}  // namespace

bool buildCompoundFile(std::u16string_view streamName, std::string_view stream, std::string& file) {
  // Below kMiniStreamCutoff the stream would belong in the mini stream, which is never written;
  // above kMaxCompoundStreamSize the FAT would need more than the header's 109 slots.
  if (stream.size() < kMiniStreamCutoff || stream.size() > kMaxCompoundStreamSize) return false;
  // A name of up to 31 units plus its zero unit fits in the 64 bytes before kNameLengthAt.
  if (streamName.empty() || streamName.size() > kMaxEntryNameUnits) return false;
  const size_t streamSectors = sectorsFor(stream.size());
  // The FAT maps itself, the directory sector and the stream.
  const size_t fatSectors =
      (streamSectors + 1 + kEntriesPerFatSector - 2) / (kEntriesPerFatSector - 1);
  // Sector numbers start after the header: FAT sectors first, then the directory, then the stream.
  // A 4096-byte stream takes 8 sectors, which needs (8 + 1 + 126) / 127 = 1 FAT sector, so the
  // directory is sector 1 and the stream fills sectors 2 to 9.
  const uint32_t directorySector = static_cast<uint32_t>(fatSectors);
  const uint32_t firstStreamSector = directorySector + 1;

  file.clear();
  file.reserve((1 + fatSectors + 1 + streamSectors) * kCompoundSectorSize);

  file.append(kSignature);
  file.append(16, '\0');  // class id
  le::append16(file, 0x003E);
  le::append16(file, 0x0003);  // version 3: 512-byte sectors
  le::append16(file, 0xFFFE);  // little-endian
  le::append16(file, 9);       // sector size 2^9
  le::append16(file, 6);       // mini sector size 2^6
  file.append(6, '\0');
  le::append32(file, 0);  // directory sector count: always 0 in version 3
  le::append32(file, static_cast<uint32_t>(fatSectors));
  le::append32(file, directorySector);
  le::append32(file, 0);  // transaction signature
  le::append32(file, kMiniStreamCutoff);
  le::append32(file, kEndOfChain);  // no mini FAT
  le::append32(file, 0);
  le::append32(file, kEndOfChain);  // no DIFAT sectors
  le::append32(file, 0);
  // The fields above take 76 bytes, and these 109 slots of 4 bytes bring the header to exactly
  // 512. FAT sector i is listed as sector i; the remaining slots are free.
  for (size_t i = 0; i < kHeaderFatSlots; ++i)
    le::append32(file, i < fatSectors ? static_cast<uint32_t>(i) : kFreeSector);

  const size_t fatEntries = fatSectors * kEntriesPerFatSector;
  // Every entry of every FAT sector is written, and entries past the stream stay free. The
  // stream's chain is consecutive, each sector pointing at the next and the last ending the chain.
  for (size_t i = 0; i < fatEntries; ++i) {
    uint32_t next = kFreeSector;
    if (i < fatSectors) {
      next = kFatSector;
    } else if (i == directorySector) {
      next = kEndOfChain;
    } else if (i >= firstStreamSector && i < firstStreamSector + streamSectors) {
      next =
          i + 1 == firstStreamSector + streamSectors ? kEndOfChain : static_cast<uint32_t>(i + 1);
    }
    le::append32(file, next);
  }

  // The root's child 1 is the stream's entry, the next one written; its start and size mark that
  // there is no mini stream.
  file += directoryEntry(u"Root Entry", kRootObject, 1, kEndOfChain, 0);
  file += directoryEntry(streamName, kStreamObject, kNoStream, firstStreamSector,
                         static_cast<uint32_t>(stream.size()));
  // Two unused entries fill the directory sector: four entries of 128 bytes make 512.
  for (int unused = 0; unused < 2; ++unused) file += directoryEntry(u"", 0, kNoStream, 0, 0);

  file.append(stream);
  // Zeros pad the last stream sector; the stream's true length is the size in its directory entry.
  file.append(streamSectors * kCompoundSectorSize - stream.size(), '\0');
  return true;
}

}  // namespace txfile
