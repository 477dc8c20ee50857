#pragma once
// The capture file (`--capture FILE`, TXFILE_CAPTURE): what the station link and the host link
// hand in, as the packets of a pcapng file that Wireshark reads with txfile.lua
// (docs/capture-format.md). One interface per configured station (interface k is slot k),
// then the host link's. The packets go through the watch's ring to its writer thread; what the
// ports' monitors hand in costs them a copy and a clock reading.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/command_line.h"
#include "host/exchange_files.h"
#include "host/host_capture.h"
#include "host/stray_datagrams.h"
#include "link/link_capture.h"
#include "link/station_link.h"
#include "watch/capture_records.h"
#include "watch/capture_writer.h"

namespace txfile {

class GatewayCapture final : public LinkCapture, public HostCapture {
 public:
  // Creates the first capture file (watch.capturePath) and starts its writer, with an
  // interface for each station of `link`, named by the device its port leads to. nullptr, with
  // `error` (errno), when the file cannot be made.
  static std::unique_ptr<GatewayCapture> open(const WatchOptions& watch, const StationLink& link,
                                              std::string_view programDir, int& error);
  ~GatewayCapture() override;  // stop()

  // Writes what is queued and closes the file; nothing is captured afterwards. Idempotent.
  void stop();

  void lineBytes(int slot, TraceDirection direction, uint64_t ns, const uint8_t* bytes,
                 size_t n) override;
  void portEvent(int slot, uint64_t ns, std::string_view what) override;
  void published() override;

  void exchangeFile(File what, std::string_view name, int error, std::string_view bytes) override;
  void hostMessage(bool posted, int error, int64_t lParam) override;

  // What the site has, read now: at start-up the start-up files (基站.txt, 点菜机.txt,
  // 酒店名称.txt, 版本信息.txt), after a table refresh the version stamp alone; and the nine
  // tables. Every later capture file begins with the last copy of each.
  void readSiteFiles(const ExchangeFiles& files, bool startUp);
  // A datagram on the gateway's window socket that was not taken, and why: its first bytes.
  void datagramRefused(StrayKind kind, std::span<const uint8_t> head);

 private:
  GatewayCapture(watch::CaptureWriter::Settings settings, uint32_t hostInterface);
  void hostRecord(const std::string& record, watch::HostRecordKind kind, bool siteFile = false);
  void readSiteFile(watch::HostRecordKind kind, const std::string& path);

  watch::CaptureWriter writer_;
  const uint32_t hostInterface_;
};

}  // namespace txfile
