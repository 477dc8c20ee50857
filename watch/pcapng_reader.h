#pragma once
// Reads the packets of a pcapng file, the gateway's captures and any other: sections of either
// byte order one after another, interface descriptions with their options (if_tsresol and
// if_tsoffset turn each packet's timestamp into nanoseconds since 1970), enhanced and simple
// packet blocks with their comments, flags and drop counts. Blocks of other types (name
// resolution, interface statistics, custom blocks, ...) are skipped whole.
//
// The file comes from outside, so nothing in it is trusted: every length is checked against
// the block that holds it and the block against the file. The first fault ends the reading
// with an error that names the byte offset of the block (or option) at fault; a file cut
// short inside a block (a writer killed half-way) ends with an error marked `truncated`, after
// every whole block before it has been read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace txfile::watch {

struct PcapngInterface {
  size_t section = 0;  // 0 for the file's first section
  uint16_t linkType = 0;
  uint32_t snapLength = 0;      // 0: no limit
  std::string name;             // if_name
  std::string description;      // if_description
  uint8_t tsresol = 6;          // if_tsresol as written: 10^-n s, or 2^-n s with the top bit set
  int64_t tsoffsetSeconds = 0;  // if_tsoffset
};

struct PcapngPacket {
  size_t interface = 0;       // index into PcapngReader::interfaces()
  bool hasTimestamp = false;  // a simple packet block has none
  uint64_t timestampNs = 0;   // since 1970-01-01 UTC; saturates instead of wrapping
  uint32_t originalLength = 0;
  std::string_view data;  // the captured bytes, inside the file's bytes
  bool hasFlags = false;
  uint32_t flags = 0;      // epb_flags; bits 0-1 the direction (1 inbound, 2 outbound)
  uint64_t dropCount = 0;  // epb_dropcount
  std::vector<std::string_view> comments;  // opt_comment, in the order written
  size_t offset = 0;                       // where its block starts in the file
  uint64_t number = 0;  // 1 for the file's first packet, as Wireshark numbers them
};

struct PcapngError {
  size_t offset = 0;
  std::string what;        // without the offset
  bool truncated = false;  // the file ends inside a block; all before it was read
  // "at byte 1234: <what>"
  std::string text() const;
};

class PcapngReader {
 public:
  // `file` must stay valid while the reader and the packets it gave are in use.
  explicit PcapngReader(std::string_view file) : file_(file) {}

  // The next packet, or nullopt at the end of the file and at the first fault (error() says
  // which).
  std::optional<PcapngPacket> next();

  const std::optional<PcapngError>& error() const { return error_; }
  // Every interface described so far, over all sections.
  const std::vector<PcapngInterface>& interfaces() const { return interfaces_; }
  // shb_userappl of each section read so far ("" when a section names none).
  const std::vector<std::string>& applications() const { return applications_; }

 private:
  struct Block;
  // Records the fault and ends the reading; returns false.
  bool fail(size_t offset, std::string what, bool truncated = false);
  // Calls take(code, option offset, value length) for each option from `from` to the block's
  // end; false when an option does not fit its block or take() failed.
  template <typename Take>
  bool readOptions(size_t from, const Block& block, Take&& take);
  bool fixedOption(size_t optionOffset, uint16_t length, size_t expected, const char* name);
  bool readSectionHeader(size_t at);
  bool readInterface(const Block& block);
  bool readEnhancedPacket(const Block& block, PcapngPacket& packet);
  bool readSimplePacket(const Block& block, PcapngPacket& packet);
  uint16_t load16(size_t at) const;
  uint32_t load32(size_t at) const;
  uint64_t load64(size_t at) const;

  const std::string_view file_;
  size_t at_ = 0;
  bool bigEndian_ = false;
  bool inSection_ = false;
  size_t section_ = 0;
  size_t firstInterfaceOfSection_ = 0;
  uint64_t packets_ = 0;
  std::vector<PcapngInterface> interfaces_;
  std::vector<std::string> applications_;
  std::optional<PcapngError> error_;
};

}  // namespace txfile::watch
