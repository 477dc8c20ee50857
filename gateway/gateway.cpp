#include "gateway/gateway.h"

#include <bitset>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/clock.h"
#include "common/event_log.h"
#include "common/file_report.h"
#include "common/gbk.h"
#include "common/program_directory.h"
#include "common/program_version.h"
#include "common/trace.h"
#include "common/wall_clock.h"
#include "download/download_controls.h"
#include "download/download_engine.h"
#include "gateway/gateway_box_texts.h"
#include "gateway/gateway_capture.h"
#include "gateway/host_watch.h"
#include "gateway/housekeeping.h"
#include "gateway/metrics_file.h"
#include "gateway/metrics_text.h"
#include "gateway/orphan_takeover.h"
#include "gateway/program_events.h"
#include "host/exchange_files.h"
#include "host/host_link.h"
#include "host/stray_datagrams.h"
#include "host/window_socket.h"
#include "link/base_station_file.h"
#include "link/channel_setting.h"
#include "link/frame_trace.h"
#include "link/serial_port.h"
#include "link/station_link.h"
#include "protocol/handset_protocol.h"
#include "protocol/handset_table.h"
#include "radiotest/test_engine.h"

namespace txfile {
namespace {

// With TXFILE_TRACE=1 the device list's changes are written to standard error too, so an
// integrator (and the end-to-end tests) can follow logins without looking at the window. The
// waiters it shows logged in are counted for the metrics.
class TracedDeviceList final : public DeviceListView {
 public:
  explicit TracedDeviceList(DeviceListView& view) : view_(view) {}
  void appendHandsetRow(int index, uint8_t handset) override {
    view_.appendHandsetRow(index, handset);
    if (traceEnabled()) {
      char text[64];
      std::snprintf(text, sizeof text, "device row %d %03d 关机", index, handset);
      traceLine(text);
    }
  }
  void setHandsetState(uint8_t handset, bool on, const std::string& waiterUtf8) override {
    view_.setHandsetState(handset, on, waiterUtf8);
    loggedIn_.set(handset, on);
    if (traceEnabled()) {
      char number[8];
      std::snprintf(number, sizeof number, "%03d", handset);
      traceLine(std::string("device ") + number + " " + (on ? waiterUtf8 : " ") + " " +
                (on ? "开机" : "关机"));
    }
  }

  size_t waitersLoggedIn() const { return loggedIn_.count(); }

 private:
  DeviceListView& view_;
  std::bitset<256> loggedIn_;  // by handset number
};

// The operator's user name as the event log shows it: in quotes, its control characters as '?',
// so that a name never reads as more than one name or one line.
std::string quotedUser(std::string_view user) {
  std::string text = "\"";
  for (char c : user) text += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return text + "\"";
}

}  // namespace

// Members are declared in dependency order: the station link and the host link first (which
// posts through the watch of the host's window), then the handset protocol that sends through
// the one and hands requests to the other (through the watch of the hand-overs), then the
// download and test engines, the channel setting and the metrics file. The back-references,
// link -> protocol (new frames), host link -> protocol (is a reply the answer), protocol -> the
// engines (their messages) and link -> channel setting (captured bytes), are set once their
// targets exist.
struct Gateway::Parts {
  Parts(GatewayOptions o, TimerService& t, MessageBoxes& b, HostPoster& h, DeviceListView& d,
        std::function<void()> wake)
      : options(std::move(o)),
        timers(t),
        boxes(b),
        deviceList(d),
        files(options.programDir, boxes, wallClock),
        link(options.programDir, boxes, clock, std::move(wake),
             serialPortFactory(clock, options.programDir)),
        hostReachability(h),
        hostLink(files, hostReachability, timers, boxes),
        handOver(hostLink, clock),
        protocol(HandsetProtocolParts{handsets, link.transmit(), handOver, files, wallClock, boxes,
                                      deviceList, clock}),
        download(DownloadEngineParts{link.transmit(), handsets, hostLink, files, timers, clock}),
        downloadControls(download, files, boxes),
        testEngine(
            TestEngine::Parts{handsets, link.transmit(), protocol.replySequence(), timers, boxes}),
        channel(link, timers, boxes),
        housekeeping(timers, clock),
        metrics(options.watch.metricsPath, timers) {
    link.setDispatch(&protocol.dispatcher());
    hostLink.setReplies(&protocol);
    protocol.setDownloadConfirmations(&download);
    hostLink.setTablesRefreshedHandler([this] {
      if (capture) capture->readSiteFiles(files, false);
      download.tablesRefreshed();
    });
    hostLink.setLoginAnswerHandler([this](bool accepted) { loginAnswered(accepted); });
    protocol.setTestMessages(&testEngine);
    link.setChannelCapture(&channel);
    // The request slots first, then the duplicate filter.
    housekeeping.add(protocol);
    housekeeping.add(link);
  }

  // What the host link returned, carried on: to the metrics and the event log, then to the
  // handset protocol, which may hand the next request over.
  void hostAnswered(const HostAnswer& answer) {
    // Only an unanswered request's event names its station.
    const bool named = answer.kind == HostAnswer::Kind::kUnanswered;
    handOver.answered(answer, protocol.requests().current().handset,
                      named ? stationEventName(link.status(answer.slot())) : std::string());
    protocol.hostAnswered(answer);
  }

  void loginAnswered(bool accepted) {
    // The user name may be logged, the password never.
    if (accepted)
      logEvent(EventLevel::kInfo, "operator login of " + quotedUser(loginUser) + " accepted");
    else
      logEvent(EventLevel::kWarning,
               "operator login of " + quotedUser(loginUser) + " refused by the host");
    if (loginAnswer) loginAnswer(accepted);
  }

  // The metrics file, first written once the ports are held; an unwritable path is said in one
  // box, and the gateway runs on without metrics.
  void startMetrics() {
    if (const int error = metrics.start(metricsText(snapshot())); error != 0)
      boxes.show(metricsFileBox(metrics.path(), error));
  }

  MetricsSnapshot snapshot() const {
    MetricsSnapshot m;
    for (int k = 0; k < link.slots().count; ++k) m.stations.push_back(link.status(k));
    std::bitset<256> on;
    for (uint8_t number : handsets.numbersInListOrder())
      if (const HandsetRecord* r = handsets.find(number); r && r->online) on.set(number);
    m.handsetsOn = on.count();
    m.waitersLoggedIn = deviceList.waitersLoggedIn();
    m.requestsHanded = handOver.requestsHanded();
    m.host = hostLink.counters();
    m.answerTimes = handOver.answerTimes();
    m.downloadsStarted = download.jobsStarted();
    m.downloadsFinished = download.jobsFinished();
    m.linkTestsStarted = testEngine.testsStarted();
    m.linkTestsFinished = testEngine.testsFinished();
    m.startTime = startTime;
    m.version = std::string(programVersion());
    return m;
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
  HostReachability hostReachability;
  HostLink hostLink;
  HandOverWatch handOver;
  HandsetProtocol protocol;
  DownloadEngine download;
  DownloadControls downloadControls;
  TestEngine testEngine;
  ChannelSetting channel;
  Housekeeping housekeeping;
  StrayDatagrams strays;
  MetricsFile metrics;
  const WallTime startTime = std::chrono::system_clock::now();
  std::string loginUser;  // of the login request last sent
  std::function<void(bool)> loginAnswer;
  bool stopped = false;
  // Made once the ports are held (openCapture); the link and the host link hand to it.
  std::unique_ptr<GatewayCapture> capture;

  void openCapture();
  void stopCapture();
  // The ports are held (or there are none to hold): the capture, the start event, the metrics.
  void beginServing() {
    if (!options.watch.capturePath.empty()) openCapture();
    logProgramStarted(options.hostHandle, options.programDir);
    startMetrics();
  }
};

void Gateway::Parts::openCapture() {
  int error = 0;
  capture = GatewayCapture::open(options.watch, link, options.programDir, error);
  if (!capture) {
    // Watching is no reason to stop the radio.
    boxes.show(captureUnwritableBox(options.watch.capturePath, error));
    logEvent(EventLevel::kWarning, "capture " + options.watch.capturePath + ": " +
                                       systemReason(error) + "; the gateway runs without it");
    return;
  }
  link.setLineCapture(capture.get());
  hostLink.setCapture(capture.get());
  capture->readSiteFiles(files, true);
  logEvent(EventLevel::kInfo, "capture: writing " + options.watch.capturePath);
}

void Gateway::Parts::stopCapture() {
  if (!capture) return;
  link.setLineCapture(nullptr);
  hostLink.setCapture(nullptr);
  capture->stop();
}

Gateway::Gateway(GatewayOptions options, TimerService& timers, MessageBoxes& boxes,
                 HostPoster& host, DeviceListView& deviceList, std::function<void()> wakeUi)
    : parts_(std::make_unique<Parts>(std::move(options), timers, boxes, host, deviceList,
                                     std::move(wakeUi))) {}

Gateway::~Gateway() {
  // The shell's timers may be gone by now: only the threads are stopped here.
  if (parts_) {
    parts_->link.stop();
    parts_->stopCapture();
  }
}

void Gateway::prepareExchangeDirectory() {
  const std::string& dir = parts_->options.programDir;
  traceLine(watch::captureApplication() + ", exchange directory " + exchangeDirectory(dir));
  const int error = usableExchangeDirectory(dir);
  if (error == 0) return;
  // Every file of the exchange would fail on its own; one box says why first.
  std::optional<std::string> home;
  if (programDirectoryFromEnvironment()) home = std::getenv("TXFILE_HOME");
  parts_->boxes.show(exchangeDirectoryBox(dir, error, home));
}

void Gateway::startHousekeeping() {
  parts_->housekeeping.rearm();
}

Gateway::StationStartup Gateway::startStations() {
  StationStartup result;
  const std::string path = parts_->files.stationListPath();
  std::vector<LineNote> notes;
  int error = 0;
  std::optional<std::vector<BaseStationLine>> lines = readBaseStationFile(path, &notes, &error);
  if (!lines) {
    // The program runs on without stations.
    parts_->boxes.show(stationListUnreadBox(path, error));
    // No port to hold: the gateway runs on without a station, and its host link is watched.
    parts_->beginServing();
    return result;
  }
  writeLineNotes(path, notes);
  // Before any port is opened: a gateway its host left running lets go of them first.
  std::vector<std::string> devices;
  for (const BaseStationLine& line : *lines)
    devices.push_back(CSerialPort::devicePath(parts_->options.programDir, line.portNumber));
  takeOverPorts(devices, OwnIdentity::ofThisProcess(parts_->options.hostHandle));
  for (const BaseStationLine& line : *lines) {
    result.comboItems.push_back(gbkToUtf8(line.raw));
    StationLink::Added added = parts_->link.addStation(line);
    if (!added.opened) {
      // What was odd about the station's line is part of why its port failed.
      std::vector<LineNote> lineNotes;
      for (const LineNote& note : notes)
        if (note.line == line.lineNumber) lineNotes.push_back(note);
      parts_->boxes.show(
          portOpenFailedBox(added.failure, parts_->options.programDir, path, lineNotes));
      std::string why = portOpenFailureText(added.failure, parts_->options.programDir);
      for (char& c : why)
        if (c == '\n') c = ' ';
      logEvent(EventLevel::kError,
               stationEventName(parts_->link.status(added.slot)) + " could not be opened: " + why);
      result.quit = true;
    }
  }
  traceStations();
  // Once the ports are held: a capture never begins before the radio it watches. The gateway
  // serves from here on; a start-up that failed ends instead, and says so. A port held by
  // another gateway ends this one: that one's metrics file stays its own.
  if (!result.quit) parts_->beginServing();
  return result;
}

void Gateway::traceStations() const {
  if (!traceEnabled()) return;
  for (int k = 0; k < stationCount(); ++k) {
    const StationStatus s = stationStatus(k);
    traceLine("station " + std::to_string(s.stationNumber) + " slot " + std::to_string(k) + " COM" +
              std::to_string(s.portNumber) + ": " + stationDevice(k));
  }
}

void Gateway::loadHandsets() {
  parts_->handsets.loadList(parts_->files.handsetListPath(), parts_->link.slots(), parts_->boxes);
  parts_->testEngine.fillList();
}

const HandsetTable& Gateway::handsets() const {
  return parts_->handsets;
}

TestEngine& Gateway::testEngine() {
  return parts_->testEngine;
}

ChannelSetting& Gateway::channelSetting() {
  return parts_->channel;
}

void Gateway::onTimer(int id) {
  switch (id) {
    case kHousekeepingTimer:
      parts_->housekeeping.expired();
      return;
    case kHostWaitTimer:
      parts_->hostAnswered(parts_->hostLink.hostWaitExpired());
      break;
    case kDownloadTimer:
      parts_->download.onTimer();
      break;
    case kTestRoundTimer:
      parts_->testEngine.roundTimerExpired();
      break;
    case kLinkTestTimer:
      parts_->testEngine.linkTestTick();
      break;
    case kChannelTimer:
      parts_->channel.echoOverdue();
      break;
    case kMetricsTimer:
      parts_->metrics.write(metricsText(parts_->snapshot()));
      return;
    default:
      break;
  }
  parts_->housekeeping.rearm();
}

void Gateway::onHostMessage(int64_t lParam) {
  // The host link returns what became of a reply; the protocol carries it on and serves the
  // next request, so nothing calls back into the host link while it handles the message.
  parts_->hostAnswered(parts_->hostLink.onHostMessage(lParam));
  parts_->housekeeping.rearm();
}

void Gateway::onWindowDatagram(const WindowDatagram& datagram) {
  if (const std::optional<StrayKind> kind = strayKind(datagram)) {
    parts_->strays.note(*kind, datagram);
    if (parts_->capture) parts_->capture->datagramRefused(*kind, datagram.bytes());
  }
  // A 0x500 whose lParam no exchange uses goes on all the same: the host link ignores it.
  if (const std::optional<WindowMessage> message = datagram.message();
      message && message->message == kHostMessage)
    onHostMessage(message->lParam);
}

void Gateway::deliverFrames() {
  parts_->link.deliverFrames();
  parts_->housekeeping.rearm();
}

bool Gateway::sendLoginRequest(const std::string& userUtf8, const std::string& passwordUtf8) {
  parts_->loginUser = userUtf8;
  return parts_->hostLink.sendLoginRequest(userUtf8, passwordUtf8);
}

void Gateway::setLoginAnswerHandler(std::function<void(bool)> handler) {
  parts_->loginAnswer = std::move(handler);
}

void Gateway::setDownloadView(DownloadView* view) {
  parts_->download.setView(view);
  parts_->downloadControls.setView(view);
}

DownloadControls& Gateway::downloadControls() {
  return parts_->downloadControls;
}

void Gateway::shutdown() {
  if (!parts_ || parts_->stopped) return;
  parts_->stopped = true;
  parts_->download.shutdown();
  parts_->housekeeping.stop();
  parts_->timers.stop(kHostWaitTimer);
  parts_->timers.stop(kTestRoundTimer);
  parts_->timers.stop(kLinkTestTimer);
  parts_->timers.stop(kChannelTimer);
  parts_->link.stop();
  parts_->stopCapture();
  // What the radio did, for whoever looks when it was bad.
  for (int k = 0; k < stationCount(); ++k)
    writeStderrLine(EventLevel::kInfo, "txfile: " + counterLine(k, stationCounters(k)));
  writeStderrLine(EventLevel::kInfo, "txfile: " + counterLine(hostCounters()));
  writeStderrLine(EventLevel::kInfo, "txfile: " + parts_->strays.counterLine());
  // The same figures as the lines above.
  if (parts_->metrics.writing()) parts_->metrics.write(metricsText(parts_->snapshot()));
  parts_->metrics.stop();
}

int Gateway::stationCount() const {
  return parts_->link.slots().count;
}

StationCounters Gateway::stationCounters(int slot) const {
  return parts_->link.counters(slot);
}

StationStatus Gateway::stationStatus(int slot) const {
  return parts_->link.status(slot);
}

std::string Gateway::stationDevice(int slot) const {
  return parts_->link.deviceOf(slot);
}

std::vector<uint8_t> Gateway::handsetsHeardOn(int slot) const {
  std::vector<uint8_t> heard;
  for (uint8_t number : parts_->handsets.numbersInListOrder()) {
    const HandsetRecord* r = parts_->handsets.find(number);
    if (r && r->online && r->slot == slot) heard.push_back(number);
  }
  return heard;
}

void Gateway::setStationStatusHandler(std::function<void(int slot)> handler) {
  parts_->link.setStatusHandler(std::move(handler));
}

const HostCounters& Gateway::hostCounters() const {
  return parts_->hostLink.counters();
}

}  // namespace txfile
