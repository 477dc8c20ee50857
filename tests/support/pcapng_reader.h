#pragma once
// Reads a capture file back, block by block, for the tests of its writer (little-endian
// sections only, as the gateway writes them). What the product never needs to read.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace txfile::testing {

struct PcapngPacket {
  uint32_t interfaceId = 0;
  uint64_t timestampNs = 0;
  uint32_t capturedLength = 0;
  uint32_t originalLength = 0;
  std::string data;
  uint32_t flags = 0;
  std::string comment;
  uint64_t dropCount = 0;
};

struct PcapngFile {
  std::vector<uint32_t> blockTypes;         // every block, in order
  std::vector<std::string> interfaceNames;  // if_name of each interface block
  std::vector<PcapngPacket> packets;        // the enhanced packet blocks
  bool whole = false;  // the file ends where a whole block ends, and every block is sound
};

// The blocks of `bytes` up to the first one that is cut or unsound.
PcapngFile readPcapng(std::string_view bytes);
PcapngFile readPcapngFile(const std::string& path);

}  // namespace txfile::testing
