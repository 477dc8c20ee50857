/*
 * Walks a pcapng file held in memory block by block; each next() call returns the next packet. A
 * section header switches the byte order that load16/32/64 use and starts a new interface
 * numbering, because packet interface ids are relative to their section. Interface blocks are
 * appended to interfaces_, and packet blocks are decoded into PcapngPacket values whose data
 * points into the file. Every check that fails goes through fail(), which stores the error and
 * moves at_ to the end of the file, so every later call returns nullopt.
 */
#include "watch/pcapng_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "watch/pcapng_codes.h"

namespace txfile::watch {

// A block's bounds, checked against the file: [start, end) with the body in between.
struct PcapngReader::Block {
  uint32_t type = 0;
  size_t start = 0;
  size_t end = 0;      // after its trailing length
  size_t body = 0;     // after type and length
  size_t bodyEnd = 0;  // before the trailing length
};

namespace {

using namespace pcapng;

// A section's first four bytes, which a reader finds before it knows the section's byte order.
constexpr std::string_view kSectionHeaderBytes = "\x0A\x0D\x0D\x0A";
// kByteOrderMagic as it reads when its bytes are taken in the opposite order.
constexpr uint32_t kSwappedByteOrderMagic = 0x4D3C2B1A;

// Each minimum is this overhead plus the fixed body. Section header: 4 magic, 4 version and 8
// section length give 28. Interface: 2 link type, 2 reserved and 4 snapshot length give 20.
// Enhanced packet: 4 id, 8 timestamp and two 4-byte lengths give 32. Simple packet: a 4-byte
// original length gives 16.
constexpr size_t kBlockOverhead = 12;  // type, length, trailing length
constexpr size_t kSectionHeaderMinimum = 28;
constexpr size_t kInterfaceMinimum = 20;
constexpr size_t kEnhancedPacketMinimum = 32;
constexpr size_t kSimplePacketMinimum = 16;
constexpr uint64_t kNsPerSecond = 1'000'000'000;

size_t padded(size_t n) {
  // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
  return (n + 3) & ~size_t{3};
}

// The classic pcap format's magic numbers, in either byte order and either resolution.
bool isPcapMagic(std::string_view head) {
  static constexpr std::string_view kMagics[] = {"\xD4\xC3\xB2\xA1", "\xA1\xB2\xC3\xD4",
                                                 "\x4D\x3C\xB2\xA1", "\xA1\xB2\x3C\x4D"};
  return std::any_of(std::begin(kMagics), std::end(kMagics),
                     [&](std::string_view m) { return head.starts_with(m); });
}

uint64_t saturated(unsigned __int128 v) {
  // Results that do not fit 64 bits clamp to the maximum instead of wrapping.
  return v > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                  : static_cast<uint64_t>(v);
}

// Timestamp units of an interface to nanoseconds since 1970.
uint64_t toNanoseconds(uint64_t units, uint8_t tsresol, int64_t offsetSeconds) {
  unsigned __int128 ns = 0;
  const unsigned exponent = tsresol & 0x7F;
  // With the top bit set, the units are 2^-exponent s, so the value is multiplied by 10^9 before
  // the shift to keep precision. Otherwise 10^-exponent s is used: tsresol 6 scales by 1000, so
  // 1,500,000 units become 1.5e9 ns.
  if (tsresol & 0x80) {
    ns = (static_cast<unsigned __int128>(units) * kNsPerSecond) >> std::min(exponent, 127u);
  } else if (exponent <= 9) {
    unsigned __int128 scale = 1;
    for (unsigned i = exponent; i < 9; ++i) scale *= 10;
    ns = units * scale;
  } else if (exponent - 9 < 20) {
    uint64_t scale = 1;
    for (unsigned i = 9; i < exponent; ++i) scale *= 10;
    ns = units / scale;
  }
  // |offset| without overflowing at INT64_MIN.
  const unsigned __int128 shift =
      (static_cast<unsigned __int128>(offsetSeconds < 0 ? -(offsetSeconds + 1) : offsetSeconds) +
       (offsetSeconds < 0 ? 1 : 0)) *
      kNsPerSecond;
  // A negative offset that reaches below 1970 gives 0.
  if (offsetSeconds >= 0) return saturated(ns + shift);
  return ns > shift ? saturated(ns - shift) : 0;
}

}  // namespace

std::string PcapngError::text() const {
  return "at byte " + std::to_string(offset) + ": " + what;
}

bool PcapngReader::fail(size_t offset, std::string what, bool truncated) {
  error_ = PcapngError{offset, std::move(what), truncated};
  // Moving at_ to the end of the file stops next()'s loop, and this call and every later one
  // return nullopt.
  at_ = file_.size();
  return false;
}

uint16_t PcapngReader::load16(size_t at) const {
  // Built from single bytes, so the result does not depend on host order or alignment; callers
  // must have checked the bounds already.
  const auto* p = reinterpret_cast<const uint8_t*>(file_.data() + at);
  return bigEndian_ ? static_cast<uint16_t>(p[0] << 8 | p[1])
                    : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t PcapngReader::load32(size_t at) const {
  return bigEndian_ ? uint32_t{load16(at)} << 16 | load16(at + 2)
                    : uint32_t{load16(at + 2)} << 16 | load16(at);
}

uint64_t PcapngReader::load64(size_t at) const {
  return bigEndian_ ? uint64_t{load32(at)} << 32 | load32(at + 4)
                    : uint64_t{load32(at + 4)} << 32 | load32(at);
}

template <typename Take>
bool PcapngReader::readOptions(size_t from, const Block& block, Take&& take) {
  for (size_t o = from; o < block.bodyEnd;) {
    // The subtraction below is safe because at least 4 bytes remain. A list without opt_endofopt
    // is accepted when it ends exactly at the block's end.
    if (block.bodyEnd - o < 4) return fail(o, "an option header cut by the end of its block");
    const uint16_t code = load16(o);
    const uint16_t n = load16(o + 2);
    // Stops at the end marker without looking at any bytes after it.
    if (code == kOptEndOfOpt) return true;
    if (padded(n) > block.bodyEnd - o - 4)
      return fail(o, "an option of " + std::to_string(n) + " bytes runs past the end of its block");
    if (!take(code, o, n)) return false;
    o += 4 + padded(n);
  }
  return true;
}

bool PcapngReader::fixedOption(size_t o, uint16_t n, size_t expected, const char* name) {
  if (n == expected) return true;
  return fail(o, std::string(name) + " of " + std::to_string(n) + " bytes (" +
                     std::to_string(expected) + " expected)");
}

bool PcapngReader::readSectionHeader(size_t at) {
  const size_t left = file_.size() - at;
  if (left < kBlockOverhead) return fail(at, "the file ends inside a section header block", true);
  const auto* m = reinterpret_cast<const uint8_t*>(file_.data() + at + 8);
  // The magic is read byte by byte as little-endian before the section's order is known. A
  // little-endian file stores 4D 3C 2B 1A, which gives kByteOrderMagic.
  const uint32_t magic =
      uint32_t{m[0]} | uint32_t{m[1]} << 8 | uint32_t{m[2]} << 16 | uint32_t{m[3]} << 24;
  if (magic == kByteOrderMagic)
    bigEndian_ = false;
  else if (magic == kSwappedByteOrderMagic)
    bigEndian_ = true;
  else
    return fail(at,
                "a section header block whose byte-order magic is neither 1A2B3C4D nor 4D3C2B1A");
  // Only now can load32 read the length, because it depends on bigEndian_.
  const uint32_t length = load32(at + 4);
  if (length < kSectionHeaderMinimum || length % 4 != 0)
    return fail(at, "a section header block of " + std::to_string(length) +
                        " bytes (at least 28, a multiple of 4)");
  if (length > left)
    return fail(at,
                "the file ends " + std::to_string(left) + " bytes into a section header block of " +
                    std::to_string(length) + " bytes",
                true);
  if (load32(at + length - 4) != length)
    return fail(at, "a section header block whose length at its end differs from its start");
  if (const uint16_t major = load16(at + 12); major != 1)
    return fail(at, "pcapng version " + std::to_string(major) + "." +
                        std::to_string(load16(at + 14)) + " (only 1.x is read)");
  // Only a second or later header advances section_, so the first section stays 0.
  if (inSection_) ++section_;
  inSection_ = true;
  // Interface ids in this section's packets count from here.
  firstInterfaceOfSection_ = interfaces_.size();
  std::string application;
  const Block block{kSectionHeaderBlock, at, at + length, at + 8, at + length - 4};
  // Options start after the 24 bytes of header, magic, version and section length; a repeated
  // shb_userappl keeps the last value.
  if (!readOptions(at + 24, block, [&](uint16_t code, size_t o, uint16_t n) {
        if (code == kShbUserAppl) application.assign(file_.substr(o + 4, n));
        return true;
      }))
    return false;
  applications_.push_back(std::move(application));
  at_ = block.end;
  return true;
}

bool PcapngReader::readInterface(const Block& block) {
  if (block.end - block.start < kInterfaceMinimum)
    return fail(block.start, "an interface description block of " +
                                 std::to_string(block.end - block.start) + " bytes (at least 20)");
  PcapngInterface i;
  i.section = section_;
  // tsresol stays at its default of 6 unless the block gives if_tsresol; a repeated option keeps
  // the last value.
  i.linkType = load16(block.body);
  i.snapLength = load32(block.body + 4);
  if (!readOptions(block.body + 8, block, [&](uint16_t code, size_t o, uint16_t n) {
        const size_t value = o + 4;
        switch (code) {
          case kIfName:
            i.name.assign(file_.substr(value, n));
            return true;
          case kIfDescription:
            i.description.assign(file_.substr(value, n));
            return true;
          case kIfTsresol:
            if (!fixedOption(o, n, 1, "if_tsresol")) return false;
            i.tsresol = static_cast<uint8_t>(file_[value]);
            return true;
          case kIfTsoffset:
            if (!fixedOption(o, n, 8, "if_tsoffset")) return false;
            i.tsoffsetSeconds = static_cast<int64_t>(load64(value));
            return true;
          default:
            return true;
        }
      }))
    return false;
  interfaces_.push_back(std::move(i));
  return true;
}

bool PcapngReader::readEnhancedPacket(const Block& block, PcapngPacket& p) {
  if (block.end - block.start < kEnhancedPacketMinimum)
    return fail(block.start, "an enhanced packet block of " +
                                 std::to_string(block.end - block.start) + " bytes (at least 32)");
  const uint32_t id = load32(block.body);
  // The id is relative to the section. Example: with 3 interfaces from an earlier section and 2 in
  // this one, id 1 is accepted and maps to index 4, while id 2 fails.
  if (id >= interfaces_.size() - firstInterfaceOfSection_)
    return fail(block.start, "a packet of interface " + std::to_string(id) +
                                 ", which its section has not described");
  const uint32_t captured = load32(block.body + 12);
  // Room for data after the 20 fixed bytes; a captured length that does not fit even with its
  // padding rounded up is rejected.
  const size_t space = block.bodyEnd - (block.body + 20);
  if (captured > space || padded(captured) > space)
    return fail(block.start, "a packet of " + std::to_string(captured) +
                                 " bytes in a block with room for " + std::to_string(space));
  p.interface = firstInterfaceOfSection_ + id;
  const PcapngInterface& i = interfaces_[p.interface];
  p.hasTimestamp = true;
  // The high word comes first and the low word second, within the section's byte order.
  const uint64_t units = uint64_t{load32(block.body + 4)} << 32 | load32(block.body + 8);
  p.timestampNs = toNanoseconds(units, i.tsresol, i.tsoffsetSeconds);
  p.originalLength = load32(block.body + 16);
  // data is a view into the file, valid only while the file is.
  p.data = file_.substr(block.body + 20, captured);
  return readOptions(block.body + 20 + padded(captured), block,
                     [&](uint16_t code, size_t o, uint16_t n) {
                       const size_t value = o + 4;
                       switch (code) {
                         case kOptComment:
                           p.comments.push_back(file_.substr(value, n));
                           return true;
                         case kEpbFlags:
                           if (!fixedOption(o, n, 4, "epb_flags")) return false;
                           p.hasFlags = true;
                           p.flags = load32(value);
                           return true;
                         case kEpbDropCount:
                           if (!fixedOption(o, n, 8, "epb_dropcount")) return false;
                           p.dropCount = load64(value);
                           return true;
                         default:
                           return true;
                       }
                     });
}

bool PcapngReader::readSimplePacket(const Block& block, PcapngPacket& p) {
  if (block.end - block.start < kSimplePacketMinimum)
    return fail(block.start, "a simple packet block of " + std::to_string(block.end - block.start) +
                                 " bytes (at least 16)");
  // A simple packet always belongs to the section's first interface.
  if (interfaces_.size() == firstInterfaceOfSection_)
    return fail(block.start, "a simple packet before its section has described an interface");
  p.interface = firstInterfaceOfSection_;
  p.originalLength = load32(block.body);
  // The captured length is the smallest of the original length, the room in the block (padding
  // included) and a non-zero snapshot length.
  size_t captured = std::min<size_t>(p.originalLength, block.bodyEnd - (block.body + 4));
  if (const uint32_t snap = interfaces_[p.interface].snapLength; snap != 0)
    captured = std::min<size_t>(captured, snap);
  p.data = file_.substr(block.body + 4, captured);
  return true;
}

std::optional<PcapngPacket> PcapngReader::next() {
  // Reported only once; error_ already being set blocks a repeat on later calls.
  if (file_.empty() && !error_) fail(0, "the file is empty");
  if (at_ == 0 && !file_.empty() && !file_.starts_with(kSectionHeaderBytes)) {
    // A file shorter than the 4 section-header bytes that matches their beginning is marked
    // truncated.
    if (kSectionHeaderBytes.starts_with(file_))
      fail(0, "the file ends " + std::to_string(file_.size()) + " bytes into its first block",
           true);
    else if (isPcapMagic(file_))
      fail(0, "a pcap file, not pcapng (editcap -F pcapng converts it)");
    else
      fail(0, "not a pcapng file: it does not begin with a section header block");
  }
  while (at_ < file_.size()) {
    const size_t at = at_;
    const size_t left = file_.size() - at;
    if (left < 8) {
      fail(at, "the file ends " + std::to_string(left) + " bytes into a block header", true);
      break;
    }
    // A section header is recognised by its bytes alone, because its type reads the same in either
    // byte order and the next section may use a different order.
    if (file_.substr(at, 4) == kSectionHeaderBytes) {
      if (!readSectionHeader(at)) break;
      continue;
    }
    const uint32_t type = load32(at);
    const uint32_t length = load32(at + 4);
    if (length < kBlockOverhead || length % 4 != 0) {
      fail(at, "a block of type " + std::to_string(type) + " claims " + std::to_string(length) +
                   " bytes (at least 12, a multiple of 4)");
      break;
    }
    if (length > left) {
      fail(at,
           "the file ends " + std::to_string(left) + " bytes into a block of " +
               std::to_string(length) + " bytes",
           true);
      break;
    }
    if (load32(at + length - 4) != length) {
      fail(at, "a block whose length at its end differs from its start (" + std::to_string(length) +
                   " bytes)");
      break;
    }
    const Block block{type, at, at + length, at + 8, at + length - 4};
    // at_ moves past the block before it is decoded, so types that are not read are skipped whole.
    at_ = block.end;
    if (type == kInterfaceDescriptionBlock) {
      if (!readInterface(block)) break;
      continue;
    }
    if (type != kEnhancedPacketBlock && type != kSimplePacketBlock)
      continue;  // nothing a replay reads
    PcapngPacket p;
    p.offset = at;
    if (!(type == kEnhancedPacketBlock ? readEnhancedPacket(block, p) : readSimplePacket(block, p)))
      break;
    // Only packets that are returned are numbered, so skipped blocks leave no gaps.
    p.number = ++packets_;
    return p;
  }
  return std::nullopt;
}

}  // namespace txfile::watch
