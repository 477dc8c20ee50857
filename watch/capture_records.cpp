/*
 * Builds and takes apart the texts and bytes the capture uses: the interface names and
 * descriptions for the stations and the host link, and host records. Each parse function accepts
 * what its builder writes. decodeHostRecord reads back the layout written by appendHead and the
 * three append functions, whose numbers are packed byte by byte in big-endian order so that the
 * result does not depend on the machine.
 */
#include "watch/capture_records.h"

#include <charconv>
#include <type_traits>

#include "common/program_version.h"

namespace txfile::watch {
namespace {

constexpr std::string_view kStationPrefix = "station ";
constexpr std::string_view kPortPrefix = " COM";
constexpr std::string_view kSlotPrefix = "slot ";
constexpr std::string_view kExchangePrefix = "exchange directory ";
constexpr std::string_view kPasswordMask = "****";
constexpr size_t kMaxName = 0xFFFF;

// Reads a decimal number (with a '-' when `sign`) at the start of `text` and moves past it.
std::optional<int> takeNumber(std::string_view& text, bool sign) {
  // std::from_chars takes a leading '-' for int, so an unsigned field must refuse it here; it
  // takes no '+' or leading space, and a value outside int fails.
  if (!sign && text.starts_with('-')) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{}) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return value;
}

bool takePrefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

template <typename T>
void appendBigEndian(std::string& out, T value) {
  // Shifting the unsigned form keeps negative values well defined: int32_t -1 becomes FF FF FF FF,
  // and uint16_t 0x0102 becomes 01 02.
  const auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (int shift = 8 * (static_cast<int>(sizeof(T)) - 1); shift >= 0; shift -= 8)
    out += static_cast<char>((bits >> shift) & 0xFF);
}

template <typename T>
T loadBigEndian(std::string_view in, size_t at) {
  // The caller must have checked that `at` plus sizeof(T) bytes lie within `in`; nothing is
  // checked here.
  std::make_unsigned_t<T> bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    bits = static_cast<std::make_unsigned_t<T>>(bits << 8 | static_cast<uint8_t>(in[at + i]));
  return static_cast<T>(bits);
}

void appendHead(std::string& out, HostRecordKind kind, std::string_view name, int32_t error) {
  // Cut so that the length fits the u16 field; the record then holds the name's first 65535 bytes.
  name = name.substr(0, kMaxName);
  out += static_cast<char>(kind);
  out += '\0';
  appendBigEndian(out, static_cast<uint16_t>(name.size()));
  out.append(name);
  appendBigEndian(out, error);
}

// Every kind except the two message kinds and refused datagrams carries a file's bytes;
// decodeHostRecord picks the record's tail layout by this.
bool isFileKind(HostRecordKind kind) {
  switch (kind) {
    case HostRecordKind::kMessagePosted:
    case HostRecordKind::kMessageReceived:
    case HostRecordKind::kDatagramRefused:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string captureApplication() {
  return "txfile " + std::string(programVersion());
}

std::string stationInterfaceName(int stationNumber, int portNumber, std::string_view devicePath) {
  std::string name = std::string(kStationPrefix) + std::to_string(stationNumber) +
                     std::string(kPortPrefix) + std::to_string(portNumber);
  if (!devicePath.empty()) name.append(" ").append(devicePath);
  return name;
}

std::string stationInterfaceDescription(int slot) {
  return std::string(kSlotPrefix) + std::to_string(slot);
}

std::optional<StationInterface> parseStationInterface(std::string_view name,
                                                      std::string_view description) {
  StationInterface s;
  // Worked through: name "station 2 COM4 /dev/ttyS0" with description "slot 1" gives station 2,
  // port 4, device path "/dev/ttyS0" and slot 1. "station 2 COM4" alone gives an empty path, and
  // "station 2 COM4x" is refused.
  if (!takePrefix(name, kStationPrefix)) return std::nullopt;
  const auto station = takeNumber(name, false);
  if (!station || !takePrefix(name, kPortPrefix)) return std::nullopt;
  // Only the port number may be negative.
  const auto port = takeNumber(name, true);
  if (!port || !(name.empty() || takePrefix(name, " "))) return std::nullopt;
  if (!takePrefix(description, kSlotPrefix)) return std::nullopt;
  const auto slot = takeNumber(description, false);
  if (!slot || !description.empty()) return std::nullopt;
  s.stationNumber = *station;
  s.portNumber = *port;
  s.devicePath = std::string(name);
  s.slot = *slot;
  return s;
}

std::string hostLinkInterfaceDescription(std::string_view exchangeDirectory) {
  return std::string(kExchangePrefix).append(exchangeDirectory);
}

std::optional<std::string> parseHostLinkInterface(std::string_view name,
                                                  std::string_view description) {
  // The directory is whatever follows the prefix, and may be empty.
  if (name != kHostLinkInterfaceName || !takePrefix(description, kExchangePrefix))
    return std::nullopt;
  return std::string(description);
}

Direction hostRecordDirection(HostRecordKind kind) {
  switch (kind) {
    case HostRecordKind::kMessageReceived:
    case HostRecordKind::kReplyRead:
    case HostRecordKind::kLoginAnswerRead:
    case HostRecordKind::kDatagramRefused:
      return Direction::kInbound;
    default:
      return Direction::kOutbound;
  }
}

std::string maskedLoginRequest(std::string_view fileBytes) {
  // A GBK trail byte is never 0x20, so the first space is the one after the user name.
  const size_t space = fileBytes.find(' ');
  if (space == std::string_view::npos) return std::string(kPasswordMask);
  return std::string(fileBytes.substr(0, space + 1)).append(kPasswordMask);
}

void appendFileRecord(std::string& out, HostRecordKind kind, std::string_view name, int32_t error,
                      std::string_view fileBytes) {
  appendHead(out, kind, name, error);
  // Only this kind is masked; every other file record is stored byte for byte.
  if (kind == HostRecordKind::kLoginRequestWritten)
    out.append(maskedLoginRequest(fileBytes));
  else
    out.append(fileBytes);
}

void appendMessageRecord(std::string& out, HostRecordKind kind, int32_t error, int64_t lParam) {
  appendHead(out, kind, {}, error);
  // A message record is always 4 head bytes, 4 error bytes and this 8-byte lParam, 16 bytes in
  // all, and decodeHostRecord requires exactly that.
  appendBigEndian(out, lParam);
}

void appendRefusedDatagramRecord(std::string& out, RefusedDatagram reason,
                                 std::string_view datagram) {
  appendHead(out, HostRecordKind::kDatagramRefused, {}, 0);
  appendBigEndian(out, static_cast<int32_t>(reason));
  out.append(datagram);
}

std::optional<HostRecord> decodeHostRecord(std::string_view packet) {
  constexpr size_t kHead = 4;
  if (packet.size() < kHead) return std::nullopt;
  const auto kindByte = static_cast<uint8_t>(packet[0]);
  // Kinds 1 to 9 are the HostRecordKind values; the second byte must be zero.
  if (kindByte < 1 || kindByte > 9 || packet[1] != '\0') return std::nullopt;
  HostRecord r;
  r.kind = static_cast<HostRecordKind>(kindByte);
  const size_t nameLength = loadBigEndian<uint16_t>(packet, 2);
  size_t at = kHead + nameLength;
  // A name length that points past the packet, or leaves no room for the error, rejects the record
  // before any load reads out of bounds.
  if (packet.size() < at + sizeof(int32_t)) return std::nullopt;
  r.name = std::string(packet.substr(kHead, nameLength));
  r.error = loadBigEndian<int32_t>(packet, at);
  at += sizeof(int32_t);
  if (isFileKind(r.kind)) {
    r.content = std::string(packet.substr(at));
  } else if (r.kind == HostRecordKind::kDatagramRefused) {
    // A refused datagram needs its reason after the error; the datagram bytes that follow may be
    // empty.
    if (packet.size() < at + sizeof(int32_t)) return std::nullopt;
    r.reason = loadBigEndian<int32_t>(packet, at);
    r.content = std::string(packet.substr(at + sizeof(int32_t)));
  } else {
    // A message record must end exactly at the lParam; trailing bytes reject it.
    if (packet.size() != at + sizeof(int64_t)) return std::nullopt;
    r.lParam = loadBigEndian<int64_t>(packet, at);
  }
  return r;
}

}  // namespace txfile::watch
