/*
 * Turns what the station and host links hand in into records on the capture writer's ring. open()
 * builds the writer's settings and then starts the writer. The settings hold one interface per
 * configured station, then the host link's interface, which is numbered by the station count. Port
 * bytes and port events are pushed unpublished until published() is called. Host records are
 * pushed and published at once. Exchange files, host messages, site files and refused datagrams
 * are each encoded into a record string before going out on the host interface.
 */
#include "gateway/gateway_capture.h"

#include <unistd.h>

#include <span>

#include "common/event_log.h"
#include "common/file_report.h"
#include "common/program_directory.h"
#include "common/symbolic_link.h"
#include "common/text_lines.h"
#include "link/serial_port.h"

namespace txfile {
namespace {

// Maps each exchange-file kind one for one. The return after the switch only serves a value
// outside the enumeration.
watch::HostRecordKind recordKind(HostCapture::File what) {
  switch (what) {
    case HostCapture::File::kRequestWritten:
      return watch::HostRecordKind::kRequestWritten;
    case HostCapture::File::kReplyRead:
      return watch::HostRecordKind::kReplyRead;
    case HostCapture::File::kLoginRequestWritten:
      return watch::HostRecordKind::kLoginRequestWritten;
    case HostCapture::File::kLoginAnswerRead:
      return watch::HostRecordKind::kLoginAnswerRead;
  }
  return watch::HostRecordKind::kRequestWritten;
}

watch::RefusedDatagram refusedReason(StrayKind kind) {
  switch (kind) {
    case StrayKind::kWrongSize:
      return watch::RefusedDatagram::kWrongSize;
    case StrayKind::kOtherMessage:
      return watch::RefusedDatagram::kOtherMessage;
    case StrayKind::kUnusedLParam:
      return watch::RefusedDatagram::kUnusedLParam;
    case StrayKind::kOtherUser:
      return watch::RefusedDatagram::kOtherUser;
  }
  return watch::RefusedDatagram::kWrongSize;
}

// The device a station's interface is named by: where TXT/COM<n> leads (its link's target, say
// /dev/serial/by-id/usb-…), or the built-in port.
std::string lineDevice(std::string_view programDir, int portNumber) {
  // When linkTarget gives no target, the path TXT/COM<n> itself names the device.
  const std::string path = CSerialPort::devicePath(programDir, portNumber);
  return linkTarget(path).value_or(path);
}

}  // namespace

GatewayCapture::GatewayCapture(watch::CaptureWriter::Settings settings, uint32_t hostInterface)
    : writer_(std::move(settings)), hostInterface_(hostInterface) {}

std::unique_ptr<GatewayCapture> GatewayCapture::open(const WatchOptions& watch,
                                                     const StationLink& link,
                                                     std::string_view programDir, int& error) {
  watch::CaptureWriter::Settings settings;
  settings.path = watch.capturePath;
  settings.sizeLimit = watch.captureSizeBytes;
  settings.keep = watch.captureFiles;
  settings.application = watch::captureApplication();
  // Interfaces are added in slot order, so interface k is slot k. With three stations, the host
  // interface is number 3.
  const int stations = link.slots().count;
  for (int k = 0; k < stations; ++k) {
    const StationStatus s = link.status(k);
    settings.interfaces.push_back(
        {watch::kStationLinkType,
         watch::stationInterfaceName(s.stationNumber, s.portNumber,
                                     lineDevice(programDir, s.portNumber)),
         watch::stationInterfaceDescription(k)});
  }
  settings.interfaces.push_back(
      {watch::kHostLinkLinkType, std::string(watch::kHostLinkInterfaceName),
       watch::hostLinkInterfaceDescription(exchangeDirectory(programDir))});
  // Writer failures after start-up go to the event log as warnings, not back to the caller.
  settings.failed = [](const std::string& path, int why) {
    logEvent(EventLevel::kWarning,
             "capture " + path + ": " + systemReason(why) + "; nothing more is captured");
  };
  const auto host = static_cast<uint32_t>(stations);
  std::unique_ptr<GatewayCapture> capture(new GatewayCapture(std::move(settings), host));
  // A nonzero errno from start() makes open() return nullptr, so a caller only ever gets a capture
  // whose first file started.
  error = capture->writer_.start();
  if (error != 0) return nullptr;
  return capture;
}

GatewayCapture::~GatewayCapture() {
  stop();
}

void GatewayCapture::stop() {
  writer_.stop();
}

void GatewayCapture::lineBytes(int slot, TraceDirection direction, uint64_t ns,
                               const uint8_t* bytes, size_t n) {
  // Only kReceived maps to inbound; any other direction is outbound. Nothing is published here:
  // published() does that.
  writer_.ring().push({static_cast<uint32_t>(slot),
                       direction == TraceDirection::kReceived ? watch::Direction::kInbound
                                                              : watch::Direction::kOutbound,
                       ns,
                       {bytes, n},
                       {},
                       false});
}

void GatewayCapture::portEvent(int slot, uint64_t ns, std::string_view what) {
  // A port event carries its text in place of bytes and is always marked inbound.
  writer_.ring().push(
      {static_cast<uint32_t>(slot), watch::Direction::kInbound, ns, {}, what, false});
}

void GatewayCapture::published() {
  writer_.ring().publish();
}

void GatewayCapture::hostRecord(const std::string& record, watch::HostRecordKind kind,
                                bool siteFile) {
  const auto* data = reinterpret_cast<const uint8_t*>(record.data());
  writer_.ring().push({hostInterface_,
                       watch::hostRecordDirection(kind),
                       captureTimeNs(),
                       {data, record.size()},
                       {},
                       siteFile});
  // Not a port's monitor: the writer may be woken at once.
  writer_.ring().publish();
}

void GatewayCapture::exchangeFile(File what, std::string_view name, int error,
                                  std::string_view bytes) {
  // A login request is masked here, so that its password never enters the ring.
  std::string record;
  watch::appendFileRecord(record, recordKind(what), name, error, bytes);
  // siteFile stays false: only readSiteFiles marks its records as site copies.
  hostRecord(record, recordKind(what));
}

void GatewayCapture::hostMessage(bool posted, int error, int64_t lParam) {
  const auto kind =
      posted ? watch::HostRecordKind::kMessagePosted : watch::HostRecordKind::kMessageReceived;
  std::string record;
  // Posted and received messages share one record layout; `posted` only picks the kind.
  watch::appendMessageRecord(record, kind, error, lParam);
  hostRecord(record, kind);
}

void GatewayCapture::readSiteFile(watch::HostRecordKind kind, const std::string& path) {
  std::string bytes;
  int error = 0;
  // A failed read still yields a record, carrying the errno.
  readWholeFile(path, bytes, &error);
  std::string record;
  // The record names the file by what follows the last '/'. With no '/', rfind gives npos, npos +
  // 1 wraps to 0, and the whole path is used.
  watch::appendFileRecord(record, kind, path.substr(path.rfind('/') + 1), error, bytes);
  hostRecord(record, kind, true);
}

void GatewayCapture::readSiteFiles(const ExchangeFiles& files, bool startUp) {
  // At start-up, the station list, handset list and hotel name are read first. The version stamp
  // and every table are read on each call.
  if (startUp) {
    for (const std::string& path :
         {files.stationListPath(), files.handsetListPath(), files.hotelNamePath()})
      readSiteFile(watch::HostRecordKind::kStartupFileRead, path);
  }
  // A refresh may have renewed it.
  readSiteFile(watch::HostRecordKind::kStartupFileRead, files.versionStampPath());
  for (std::string_view table : ExchangeFiles::kTables)
    readSiteFile(watch::HostRecordKind::kTableFileRead, files.tablePath(table));
}

void GatewayCapture::datagramRefused(StrayKind kind, std::span<const uint8_t> head) {
  std::string record;
  watch::appendRefusedDatagramRecord(record, refusedReason(kind),
                                     {reinterpret_cast<const char*>(head.data()), head.size()});
  hostRecord(record, watch::HostRecordKind::kDatagramRefused);
}

}  // namespace txfile
