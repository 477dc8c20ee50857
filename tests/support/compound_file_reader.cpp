/*
 * Pulls one named stream out of a compound file. The function checks the header fields, loads the
 * FAT from the sectors the header lists, and follows the directory chain to find the stream's
 * entry. It then follows the stream's own chain and joins its sectors. Sector ids count from the
 * sector after the header.
 */
#include "support/compound_file_reader.h"

#include <cstdint>
#include <vector>

#include "radiotest/compound_file.h"
#include "support/little_endian_loads.h"

namespace txfile::testing {

using namespace compound;

bool readCompoundStream(std::string_view file, std::u16string_view streamName, std::string& stream,
                        std::string& error) {
  stream.clear();
  auto fail = [&](const char* why) {
    error = why;
    stream.clear();
    return false;
  };
  if (file.size() < kCompoundSectorSize) return fail("shorter than a compound file header");
  if (file.substr(0, kSignature.size()) != kSignature) return fail("no compound file signature");
  if (le::load16(file, kByteOrderAt) != 0xFFFE) return fail("byte order mark is not 0xFFFE");
  if (le::load16(file, kMajorVersionAt) != 3 || le::load16(file, kSectorShiftAt) != 9)
    return fail("not a compound file of 512-byte sectors");
  // Only FAT sector numbers held in the header are read, so files with DIFAT sectors are refused.
  if (le::load32(file, kDifatSectorCountAt) != 0) return fail("DIFAT sectors are not supported");

  // Counts whole sectors after the header. A partial sector at the end is not counted, so sector()
  // never reads past the file.
  const size_t sectorCount = file.size() / kCompoundSectorSize - 1;
  auto sector = [&](uint32_t id) {
    return file.substr(kCompoundSectorSize * (size_t{id} + 1), kCompoundSectorSize);
  };

  const uint32_t fatSectors = le::load32(file, kFatSectorCountAt);
  if (fatSectors == 0 || fatSectors > kHeaderFatSlots) return fail("FAT sector count out of range");
  std::vector<uint32_t> fat;
  // Bounded by kHeaderFatSlots, which is checked above.
  fat.reserve(fatSectors * kEntriesPerFatSector);
  for (uint32_t i = 0; i < fatSectors; ++i) {
    const uint32_t id = le::load32(file, kHeaderFatAt + 4 * i);
    if (id >= sectorCount) return fail("FAT sector outside the file");
    const std::string_view s = sector(id);
    for (size_t k = 0; k < kEntriesPerFatSector; ++k) fat.push_back(le::load32(s, 4 * k));
  }

  // A chain visits each sector at most once, so it is never longer than the file.
  std::vector<uint32_t> chain;
  auto follow = [&](uint32_t first) {
    chain.clear();
    for (uint32_t id = first; id != kEndOfChain; id = fat[id]) {
      // Each id is checked against the file and the FAT before fat[id] is read, and the length cap
      // ends any cycle.
      if (id >= sectorCount || id >= fat.size() || chain.size() >= sectorCount) return false;
      chain.push_back(id);
    }
    return true;
  };

  if (!follow(le::load32(file, kFirstDirectorySectorAt)) || chain.empty())
    return fail("directory chain broken");
  bool found = false;
  uint32_t start = 0;
  uint32_t size = 0;
  for (size_t n = 0; n < chain.size() * (kCompoundSectorSize / kDirectoryEntrySize) && !found;
       ++n) {
    // The n / 4 and n % 4 indexing takes four directory entries per sector.
    const std::string_view e =
        sector(chain[n / 4]).substr((n % 4) * kDirectoryEntrySize, kDirectoryEntrySize);
    if (n == 0 && le::load8(e, kObjectTypeAt) != kRootObject) return fail("no root entry");
    if (le::load8(e, kObjectTypeAt) != kStreamObject) continue;
    const uint16_t nameBytes = le::load16(e, kNameLengthAt);
    // The stored name length counts the terminating UTF-16 null, hence size + 1.
    if (nameBytes != 2 * (streamName.size() + 1)) continue;
    bool same = true;
    for (size_t i = 0; i < streamName.size() && same; ++i)
      same = le::load16(e, 2 * i) == streamName[i];
    if (!same) continue;
    found = true;
    start = le::load32(e, kStartSectorAt);
    size = le::load32(e, kStreamSizeAt);
    if (le::load32(e, kStreamSizeAt + 4) != 0) return fail("stream size above 4 GiB");
  }
  if (!found) return fail("stream not found");
  if (size < kMiniStreamCutoff) return fail("stream in the mini stream is not supported");
  if (!follow(start)) return fail("stream chain broken");
  // sectorsFor(size) gives the number of sectors the size needs, so a chain that is too long or
  // too short is refused.
  if (chain.size() != sectorsFor(size)) return fail("stream size does not match its chain");
  stream.reserve(size);
  for (uint32_t id : chain) stream.append(sector(id));
  // Drops the padding of the last sector.
  stream.resize(size);
  return true;
}

}  // namespace txfile::testing
