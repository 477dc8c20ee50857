#include "gateway/gateway.h"

#include <cstdio>
#include <optional>

#include "common/clock.h"
#include "common/file_report.h"
#include "common/gbk.h"
#include "common/program_directory.h"
#include "common/wall_clock.h"
#include "host/exchange_files.h"
#include "host/host_link.h"
#include "link/base_station_file.h"
#include "link/frame_trace.h"
#include "link/station_link.h"
#include "protocol/handset_protocol.h"
#include "protocol/handset_table.h"

namespace txfile {
namespace {

inline constexpr int kHousekeepingMs = 10;

// With TXFILE_TRACE=1 the device list's changes are written to standard error too, so an
// integrator (and the end-to-end tests) can follow logins without looking at the window.
class TracedDeviceList final : public DeviceListView {
 public:
  explicit TracedDeviceList(DeviceListView& view) : view_(view) {}
  void appendHandsetRow(int index, uint8_t handset) override {
    view_.appendHandsetRow(index, handset);
    if (traceEnabled())
      std::fprintf(stderr, "txfile: trace: device row %d %03d 关机\n", index, handset);
  }
  void setHandsetState(uint8_t handset, bool on, const std::string& waiterUtf8) override {
    view_.setHandsetState(handset, on, waiterUtf8);
    if (traceEnabled()) {
      std::fprintf(stderr, "txfile: trace: device %03d %s %s\n", handset,
                   on ? waiterUtf8.c_str() : " ", on ? "开机" : "关机");
    }
  }

 private:
  DeviceListView& view_;
};

}  // namespace

// Members are declared in dependency order: the station link and the host link first, then
// the handset protocol that sends through the one and hands requests to the other. The two
// back-references, link -> protocol (new frames) and host link -> protocol (replies), are
// set once the protocol exists.
struct Gateway::Parts {
  Parts(GatewayOptions o, TimerService& t, MessageBoxes& b, HostPoster& h, DeviceListView& d,
        std::function<void()> wake)
      : options(std::move(o)),
        timers(t),
        boxes(b),
        deviceList(d),
        files(options.programDir, boxes, wallClock),
        link(options.programDir, boxes, clock, std::move(wake)),
        hostLink(files, h, timers, boxes),
        protocol(HandsetProtocolParts{handsets, link.transmit(), hostLink, files, wallClock, boxes,
                                      deviceList}) {
    link.setDispatch(&protocol.dispatcher());
    hostLink.setReplies(&protocol);
  }

  GatewayOptions options;
  TimerService& timers;
  MessageBoxes& boxes;
  TracedDeviceList deviceList;
  SteadyClock clock;
  SystemWallClock wallClock;
  ExchangeFiles files;
  HandsetTable handsets;
  StationLink link;
  HostLink hostLink;
  HandsetProtocol protocol;
  bool stopped = false;
};

Gateway::Gateway(GatewayOptions options, TimerService& timers, MessageBoxes& boxes,
                 HostPoster& host, DeviceListView& deviceList, std::function<void()> wakeUi)
    : parts_(std::make_unique<Parts>(std::move(options), timers, boxes, host, deviceList,
                                     std::move(wakeUi))) {}

Gateway::~Gateway() {
  // The shell's timers may be gone by now: only the threads are stopped here.
  if (parts_) parts_->link.stop();
}

void Gateway::prepareExchangeDirectory() {
  ensureExchangeDirectory(parts_->options.programDir);
}

void Gateway::announce() {
  parts_->hostLink.announce(parts_->options.ownHandle);
}

void Gateway::startHousekeeping() {
  parts_->timers.start(kHousekeepingTimer, kHousekeepingMs);
}

Gateway::StationStartup Gateway::startStations() {
  StationStartup result;
  const std::string path = parts_->files.stationListPath();
  std::vector<LineNote> notes;
  int error = 0;
  std::optional<std::vector<BaseStationLine>> lines = readBaseStationFile(path, &notes, &error);
  if (!lines) {
    parts_->boxes.show(withFileReason("读取文件出错：" + path, path, systemReason(error)));
    return result;
  }
  writeLineNotes(path, notes);
  for (const BaseStationLine& line : *lines) {
    result.comboItems.push_back(gbkToUtf8(line.raw));
    StationLink::Added added = parts_->link.addStation(line);
    if (!added.opened) {
      parts_->boxes.show("打开端口失败！");
      result.quit = true;
    }
  }
  return result;
}

void Gateway::loadHandsets() {
  parts_->handsets.loadList(parts_->files.handsetListPath(), parts_->link.slots(), parts_->boxes);
}

const HandsetTable& Gateway::handsets() const {
  return parts_->handsets;
}

void Gateway::onTimer(int id) {
  switch (id) {
    case kHousekeepingTimer:
      // The request slots first, then the duplicate filter (partial frames age on their
      // port's monitor).
      parts_->protocol.housekeepingTick();
      parts_->link.housekeeping();
      break;
    case kHostWaitTimer:
      parts_->hostLink.hostWaitExpired();
      break;
    default:
      break;
  }
}

void Gateway::onHostMessage(int64_t lParam) {
  parts_->hostLink.onHostMessage(lParam);
}

void Gateway::deliverFrames() {
  parts_->link.deliverFrames();
}

bool Gateway::sendLoginRequest(const std::string& userUtf8, const std::string& passwordUtf8) {
  return parts_->hostLink.sendLoginRequest(userUtf8, passwordUtf8);
}

void Gateway::setLoginAnswerHandler(std::function<void(bool)> handler) {
  parts_->hostLink.setLoginAnswerHandler(std::move(handler));
}

void Gateway::shutdown() {
  if (!parts_ || parts_->stopped) return;
  parts_->stopped = true;
  parts_->timers.stop(kHousekeepingTimer);
  parts_->timers.stop(kHostWaitTimer);
  parts_->link.stop();
}

}  // namespace txfile
