#pragma once
// What the gateway's capture file holds, shared by the writer that makes it and the readers
// that take it apart (the Wireshark dissector tools/wireshark/txfile.lua reads the same
// layout; docs/capture-format.md describes it).
//
// One interface per base station (LINKTYPE_USER0): each packet is bytes exactly as they
// crossed the serial line, either one frame as the framer cut it or a run of bytes the framer
// skipped between frames; a packet without bytes carries a port event in its comment.
// One interface for the host link (LINKTYPE_USER1): each packet is one host record, below.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "watch/pcapng_blocks.h"

namespace txfile::watch {

inline constexpr uint16_t kStationLinkType = 147;   // LINKTYPE_USER0
inline constexpr uint16_t kHostLinkLinkType = 148;  // LINKTYPE_USER1

// shb_userappl: "txfile <version>".
std::string captureApplication();

// A station's interface: if_name "station 2 COM4 /dev/serial/by-id/usb-…" (the path left
// out when the port has no device), if_description "slot 1".
struct StationInterface {
  int stationNumber = 0;
  int portNumber = 0;
  std::string devicePath;
  int slot = 0;
};
std::string stationInterfaceName(int stationNumber, int portNumber, std::string_view devicePath);
std::string stationInterfaceDescription(int slot);
// nullopt when the two texts are not a station interface's.
std::optional<StationInterface> parseStationInterface(std::string_view name,
                                                      std::string_view description);

// The host link's interface: if_name "host link", if_description "exchange directory <path>".
inline constexpr std::string_view kHostLinkInterfaceName = "host link";
std::string hostLinkInterfaceDescription(std::string_view exchangeDirectory);
// The exchange directory, or nullopt when the two texts are not the host link's.
std::optional<std::string> parseHostLinkInterface(std::string_view name,
                                                  std::string_view description);

// A host record, numbers big-endian:
//   u8 kind, u8 0, u16 name length N, N bytes file name (UTF-8, relative to TXT/; empty for
//   messages), i32 error (0, or the errno of the failed write, read or post), then by kind:
//   the file's bytes (files), i64 lParam (messages), or i32 reason and the datagram's bytes.
enum class HostRecordKind : uint8_t {
  kRequestWritten = 1,       // TXT/T<n>.txt
  kMessagePosted = 2,        // 0x500 to the host
  kMessageReceived = 3,      // 0x500 from the host
  kReplyRead = 4,            // TXT/R<n>.txt
  kLoginRequestWritten = 5,  // TXT/DL.txt, the password masked
  kLoginAnswerRead = 6,      // TXT/DL.txt
  kStartupFileRead = 7,      // 基站.txt, 点菜机.txt, 酒店名称.txt, 版本信息.txt
  kTableFileRead = 8,        // the nine table files, at start-up and after each refresh
  kDatagramRefused = 9,      // a datagram on the gateway's window socket that was not taken
};

// Why a datagram on the window socket was not taken.
enum class RefusedDatagram : int32_t {
  kWrongSize = 1,
  kOtherMessage = 2,  // not 0x500
  kUnusedLParam = 3,  // an lParam that no exchange uses
  kOtherUser = 4,     // sent by another user
};

// Requests, messages to the host and login requests are outbound, the rest inbound; the
// start-up and table files are outbound too (they are the host's data going out to the
// handsets).
Direction hostRecordDirection(HostRecordKind kind);

// The login request "<user> <password>" with everything after the first space replaced by
// "****" (all of it when there is no space): a capture never holds a password, nor its
// length.
std::string maskedLoginRequest(std::string_view fileBytes);

// Each appends one whole record to `out`. A file record of kind kLoginRequestWritten is
// masked (maskedLoginRequest). A name longer than 65535 bytes is cut.
void appendFileRecord(std::string& out, HostRecordKind kind, std::string_view name, int32_t error,
                      std::string_view fileBytes);
void appendMessageRecord(std::string& out, HostRecordKind kind, int32_t error, int64_t lParam);
void appendRefusedDatagramRecord(std::string& out, RefusedDatagram reason,
                                 std::string_view datagram);

struct HostRecord {
  HostRecordKind kind = HostRecordKind::kRequestWritten;
  std::string name;
  int32_t error = 0;
  int64_t lParam = 0;   // messages
  int32_t reason = 0;   // refused datagrams
  std::string content;  // the file's bytes, or the refused datagram
};
// nullopt when `packet` is not one whole record of a known kind.
std::optional<HostRecord> decodeHostRecord(std::string_view packet);

}  // namespace txfile::watch
