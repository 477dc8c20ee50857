#include "radiotest/compound_file.h"

#include <cstdint>
#include <vector>

#include "radiotest/little_endian.h"

namespace txfile {
namespace {

constexpr std::string_view kSignature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kEntriesPerFatSector = kCompoundSectorSize / 4;
constexpr size_t kHeaderFatSlots = 109;
constexpr size_t kDirectoryEntrySize = 128;
constexpr size_t kMaxEntryNameUnits = 31;

constexpr uint8_t kUnusedEntry = 0;
constexpr uint8_t kStreamObject = 2;
constexpr uint8_t kRootObject = 5;
constexpr uint8_t kBlack = 1;

// Header fields.
constexpr size_t kMajorVersionAt = 0x1A;
constexpr size_t kByteOrderAt = 0x1C;
constexpr size_t kSectorShiftAt = 0x1E;
constexpr size_t kFatSectorCountAt = 0x2C;
constexpr size_t kFirstDirectorySectorAt = 0x30;
constexpr size_t kDifatSectorCountAt = 0x48;
constexpr size_t kHeaderFatAt = 0x4C;

// Directory entry fields.
constexpr size_t kNameLengthAt = 0x40;
constexpr size_t kObjectTypeAt = 0x42;
constexpr size_t kColorAt = 0x43;
constexpr size_t kLeftSiblingAt = 0x44;
constexpr size_t kRightSiblingAt = 0x48;
constexpr size_t kChildAt = 0x4C;
constexpr size_t kStartSectorAt = 0x74;
constexpr size_t kStreamSizeAt = 0x78;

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

size_t sectorsFor(size_t bytes) {
  return (bytes + kCompoundSectorSize - 1) / kCompoundSectorSize;
}

}  // namespace

bool buildCompoundFile(std::u16string_view streamName, std::string_view stream, std::string& file) {
  if (stream.size() < kMiniStreamCutoff || stream.size() > kMaxCompoundStreamSize) return false;
  if (streamName.empty() || streamName.size() > kMaxEntryNameUnits) return false;
  const size_t streamSectors = sectorsFor(stream.size());
  // The FAT maps itself, the directory sector and the stream.
  const size_t fatSectors =
      (streamSectors + 1 + kEntriesPerFatSector - 2) / (kEntriesPerFatSector - 1);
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
  for (size_t i = 0; i < kHeaderFatSlots; ++i)
    le::append32(file, i < fatSectors ? static_cast<uint32_t>(i) : kFreeSector);

  const size_t fatEntries = fatSectors * kEntriesPerFatSector;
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

  file += directoryEntry(u"Root Entry", kRootObject, 1, kEndOfChain, 0);
  file += directoryEntry(streamName, kStreamObject, kNoStream, firstStreamSector,
                         static_cast<uint32_t>(stream.size()));
  for (int unused = 0; unused < 2; ++unused) file += directoryEntry(u"", 0, kNoStream, 0, 0);

  file.append(stream);
  file.append(streamSectors * kCompoundSectorSize - stream.size(), '\0');
  return true;
}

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
  if (le::load32(file, kDifatSectorCountAt) != 0) return fail("DIFAT sectors are not supported");

  const size_t sectorCount = file.size() / kCompoundSectorSize - 1;
  auto sector = [&](uint32_t id) {
    return file.substr(kCompoundSectorSize * (size_t{id} + 1), kCompoundSectorSize);
  };

  const uint32_t fatSectors = le::load32(file, kFatSectorCountAt);
  if (fatSectors == 0 || fatSectors > kHeaderFatSlots) return fail("FAT sector count out of range");
  std::vector<uint32_t> fat;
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
    const std::string_view e =
        sector(chain[n / 4]).substr((n % 4) * kDirectoryEntrySize, kDirectoryEntrySize);
    if (n == 0 && le::load8(e, kObjectTypeAt) != kRootObject) return fail("no root entry");
    if (le::load8(e, kObjectTypeAt) != kStreamObject) continue;
    const uint16_t nameBytes = le::load16(e, kNameLengthAt);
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
  if (chain.size() != sectorsFor(size)) return fail("stream size does not match its chain");
  stream.reserve(size);
  for (uint32_t id : chain) stream.append(sector(id));
  stream.resize(size);
  return true;
}

}  // namespace txfile
