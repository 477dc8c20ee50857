/*
 * Walks a capture file block by block and checks that each block's leading and trailing lengths
 * agree. It keeps the type of every block, the names from interface blocks, and the fields and
 * options of enhanced packet blocks.
 */
#include "support/pcapng_reader.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace txfile::testing {
namespace {

// Copies the bytes in host order, which matches the file only on a little-endian host.
template <typename T>
T load(std::string_view b, size_t at) {
  T v{};
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

// Calls each(code, value) for the options from `at` to the block's trailing length.
template <typename Each>
void options(std::string_view block, size_t at, Each each) {
  // Stops before the trailing length field, at an end option (code 0), or at a value that would
  // run into that field.
  while (at + 4 <= block.size() - 4) {
    const auto code = load<uint16_t>(block, at);
    const auto length = load<uint16_t>(block, at + 2);
    if (code == 0 || at + 4 + length > block.size() - 4) return;
    each(code, block.substr(at + 4, length));
    // Values are padded to four bytes, so a 5-byte value advances 4 + 8.
    at += 4 + ((length + 3u) & ~3u);
  }
}

}  // namespace

PcapngFile readPcapng(std::string_view bytes) {
  PcapngFile file;
  size_t at = 0;
  while (at + 12 <= bytes.size()) {
    const auto type = load<uint32_t>(bytes, at);
    const auto length = load<uint32_t>(bytes, at + 4);
    // A bad or cut block ends the read with `whole` left false.
    if (length < 12 || length % 4 != 0 || at + length > bytes.size() ||
        load<uint32_t>(bytes, at + length - 4) != length)
      return file;
    const std::string_view block = bytes.substr(at, length);
    file.blockTypes.push_back(type);
    if (type == 1) {
      std::string name;
      options(block, 16, [&](uint16_t code, std::string_view v) {
        if (code == 2) name = v;
      });
      file.interfaceNames.push_back(name);
    } else if (type == 6) {
      PcapngPacket p;
      p.interfaceId = load<uint32_t>(block, 8);
      // The timestamp is stored as its high 32-bit half followed by its low half.
      p.timestampNs = uint64_t{load<uint32_t>(block, 12)} << 32 | load<uint32_t>(block, 16);
      p.capturedLength = load<uint32_t>(block, 20);
      p.originalLength = load<uint32_t>(block, 24);
      if (28 + p.capturedLength > length - 4) return file;
      p.data = block.substr(28, p.capturedLength);
      // The options follow the captured data, which is padded to four bytes.
      options(block, 28 + ((p.capturedLength + 3u) & ~3u), [&](uint16_t code, std::string_view v) {
        if (code == 2 && v.size() == 4) p.flags = load<uint32_t>(v, 0);
        if (code == 1) p.comment = v;
        if (code == 4 && v.size() == 8) p.dropCount = load<uint64_t>(v, 0);
      });
      file.packets.push_back(std::move(p));
    }
    at += length;
  }
  // Reaching the end exactly means every block was taken.
  file.whole = at == bytes.size();
  return file;
}

PcapngFile readPcapngFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return readPcapng(all.str());
}

}  // namespace txfile::testing
