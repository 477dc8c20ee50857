/*
 * Runs the base stations for the user-interface thread. The constructor makes one port per slot,
 * and addStation fills a slot from a line of the base-station file: it creates the framer, opens
 * the port, attaches it to the transmit path and starts the monitor. The monitor threads put
 * frames, captured bytes, port failures and port returns into the frame queue. deliverFrames
 * empties that queue on the user-interface thread: it filters repeats, dispatches messages and
 * keeps each slot's service state. status and counters gather what the framers, the transmit path
 * and the ports have counted; stop must run before any of them is torn down.
 */
#include "link/station_link.h"

#include <sys/stat.h>

#include "common/event_log.h"
#include "common/file_report.h"
#include "common/program_directory.h"
#include "common/trace.h"
#include "link/frame_trace.h"
#include "link/message_dispatch.h"
#include "link/serial_port.h"

namespace txfile {
namespace {

// Whether two paths lead to the same file (device node), following links.
bool sameDevice(const std::string& a, const std::string& b) {
  // stat follows links, so TXT/COM<n> and the node it points to compare equal. A path that cannot
  // be stat'ed is never the same device.
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

// Every slot gets a port, configured or not: counters, openFailure and stop dereference ports_ for
// any slot in range.
StationLink::StationLink(std::string programDir, MessageBoxes& boxes, const Clock& clock,
                         std::function<void()> wakeUi, const StationPortFactory& makePort)
    : programDir_(std::move(programDir)),
      boxes_(boxes),
      clock_(clock),
      transmit_(clock, boxes),
      frames_(std::move(wakeUi)) {
  for (auto& p : ports_) p = makePort();
}

// Ends the monitor threads, which call into the framers, the queue and the transmit path, before
// those members go.
StationLink::~StationLink() {
  stop();
}

StationLink::Added StationLink::addStation(const BaseStationLine& line) {
  // Slot -1 means all eight are taken; the line then gets a default Added.
  const int slot = slots_.add(line.portNumber, line.stationNumber);
  if (slot < 0) return {};

  // Frames count for the first slot whose port number has the same low byte: this one,
  // unless an earlier station's port number differs from it only above the low byte.
  const int frameSlot = slots_.slotForPort(line.portNumber);
  auto& framer = framers_[static_cast<size_t>(slot)];
  framer =
      std::make_unique<StationFramer>(frameSlot, slot, line.portNumber, transmit_, frames_, clock_);
  // A capture set before this station was added sees its line too.
  framer->setCapture(lineCapture_);
  StationOrigin& origin = origins_[static_cast<size_t>(slot)];
  // Only lines read from the file (line number above 0) name the file; other stations get an empty
  // path.
  origin = {line.stationNumber, line.portNumber,
            line.lineNumber > 0 ? exchangeDirectory(programDir_) + std::string(kBaseStationFileName)
                                : std::string(),
            line.lineNumber};
  StationPort& p = port(slot);
  // A failed open keeps the slot taken, but it is never marked as served or attached to the
  // transmit path.
  if (!p.open(*framer, line.portNumber)) return {slot, false, openFailure(slot)};
  service_[static_cast<size_t>(slot)].service = StationService::kServed;
  // Shown now, in its place among the start-up boxes.
  if (const auto& setup = p.setupFailure())
    boxes_.show(portFailureBox(origin, programDir_, setup->operation, setup->error));
  // The transmit path learns the port before the monitor thread starts running this station's
  // sender.
  transmit_.attachPort(slot, &p, line.portNumber);
  p.startMonitor();
  return {slot, true, {}};
}

PortOpenFailure StationLink::openFailure(int slot) const {
  const StationOrigin& origin = origins_[static_cast<size_t>(slot)];
  const StationPort::OpenFailure& why = ports_[static_cast<size_t>(slot)]->openFailure();
  PortOpenFailure failure{origin, why.call, why.error, std::nullopt};
  // Held by this very program: two lines of the base-station file lead to one device.
  const std::string device = CSerialPort::devicePath(programDir_, origin.portNumber);
  // Only earlier slots whose port is still open and not lost are compared, and the first match is
  // reported. A port number of 0 or less has no device path, so the search is skipped.
  for (int k = 0; k < slot && !device.empty(); ++k) {
    const StationPort& other = *ports_[static_cast<size_t>(k)];
    if (!other.isOpen() ||
        !sameDevice(device, CSerialPort::devicePath(programDir_, other.portNumber())))
      continue;
    failure.sharedWith = origins_[static_cast<size_t>(k)];
    break;
  }
  return failure;
}

void StationLink::captureNext(int slot, uint32_t tag) {
  // An out-of-range slot, or one whose line never got a framer, is ignored.
  if (StationFramer* f = slot >= 0 && slot < kStationSlots ? framer(slot) : nullptr)
    f->captureNext(tag);
}

void StationLink::setLineCapture(LinkCapture* capture) {
  // Kept so that framers made later start with it.
  lineCapture_ = capture;
  transmit_.setCapture(capture);
  for (auto& f : framers_)
    if (f) f->setCapture(capture);
}

void StationLink::deliverFrames() {
  // As many as the ring holds at most, so that other events get their turn; the queue wakes
  // the user-interface thread again only for an entry that finds it empty.
  for (size_t i = 0; i < FrameQueue::kEntries; ++i) {
    if (!frames_.pop(delivering_)) return;
    const ReceivedFrame& f = delivering_;
    switch (f.kind) {
      case ReceivedFrame::Kind::kCaptured:
        if (capture_) capture_->captured(f.slot, f.message(), f.tag);
        break;
      case ReceivedFrame::Kind::kPortFailed:
        portFailed(f);
        break;
      case ReceivedFrame::Kind::kPortBack:
        portBack(f);
        break;
      case ReceivedFrame::Kind::kFrame:
        // Repeats are counted here per slot, because the filter runs on this thread and the framer
        // has already queued and acknowledged them.
        if (filter_.isRepeat(f.source, f.sequence, clock_.now())) {
          ++repeats_[static_cast<size_t>(f.slot)];
          traceLinkEvent(f.slot, ports_[static_cast<size_t>(f.slot)]->portNumber(),
                         "data %02X from %02X%02X%02X%02X is a duplicate: acknowledged again, "
                         "not handled again",
                         f.sequence, f.source[0], f.source[1], f.source[2], f.source[3]);
          break;
        }
        // With no dispatcher set, a frame that passes the filter goes nowhere.
        if (dispatch_) dispatch_->dispatch(f.message(), f.slot, f.source);
        break;
    }
  }
  // The queue wakes this thread only when an entry finds it empty, so entries left over after the
  // cap need their own wake-up.
  if (frames_.waiting() > 0) frames_.wakeConsumer();
}

void StationLink::portFailed(const ReceivedFrame& f) {
  const auto k = static_cast<size_t>(f.slot);
  const std::string name = stationEventName(status(f.slot));
  const std::string why = std::string(callName(f.operation)) + " failed: " + systemReason(f.error);
  // Only a lost device changes the service state and tells statusChanged_; other failures just log
  // and show a box.
  if (f.deviceLost) {
    Service& s = service_[k];
    s.service = StationService::kLost;
    s.since = f.at;
    ++s.losses;
    logEvent(EventLevel::kWarning,
             name + " lost: " + why + "; it is opened again as soon as its device is back");
    traceLine(name + " lost: " + why);
  } else {
    logEvent(EventLevel::kWarning, name + ": " + why + "; still served");
  }
  // Queued for the shell, which shows it after this event; the port has gone on.
  boxes_.show(portFailureBox(origins_[k], programDir_, f.operation, f.error));
  if (f.deviceLost && statusChanged_) statusChanged_(f.slot);
}

void StationLink::portBack(const ReceivedFrame& f) {
  Service& s = service_[static_cast<size_t>(f.slot)];
  // Before this, since held the time of the loss, so away is the outage: lost at t, back at t + 7
  // s gives 7.
  s.lostAt = s.since;
  s.service = StationService::kBack;
  s.since = f.at;
  const auto away = std::chrono::duration_cast<std::chrono::seconds>(s.since - s.lostAt).count();
  const std::string name = stationEventName(status(f.slot));
  logEvent(EventLevel::kInfo,
           name + " back: served again after " + std::to_string(away) + " s without its device");
  traceLine(name + " back");
  if (statusChanged_) statusChanged_(f.slot);
}

StationStatus StationLink::status(int slot) const {
  StationStatus s;
  // An out-of-range slot gets a default status.
  if (slot < 0 || slot >= kStationSlots) return s;
  const auto k = static_cast<size_t>(slot);
  s.slot = slot;
  s.stationNumber = origins_[k].stationNumber;
  s.portNumber = origins_[k].portNumber;
  s.service = service_[k].service;
  s.since = service_[k].since;
  s.lostAt = service_[k].lostAt;
  s.losses = service_[k].losses;
  if (const StationFramer* f = framers_[k].get()) s.lastFrame = f->lastFrame();
  s.counters = counters(slot);
  return s;
}

std::string StationLink::deviceOf(int slot) const {
  if (slot < 0 || slot >= kStationSlots) return {};
  return deviceDescription(programDir_, origins_[static_cast<size_t>(slot)].portNumber);
}

StationCounters StationLink::counters(int slot) const {
  StationCounters c;
  if (slot < 0 || slot >= kStationSlots) return c;
  const auto k = static_cast<size_t>(slot);
  // The station number comes from the slot table, which keeps only its low byte; the port number
  // comes from the port itself.
  c.stationNumber = slots_.station[k];
  c.portNumber = ports_[k]->portNumber();
  c.duplicates = repeats_[k];
  if (const StationFramer* f = framers_[k].get()) {
    const FramerCounters r = f->counters();
    c.framesReceived = r.accepted;
    c.checksumErrors = r.checksumFailures;
    c.bytesDropped = r.bytesDropped;
    c.queueFull = r.queueFull;
    c.otherDestination = r.otherDestination;
    c.acksSent = r.acksSent;
    c.partialsExpired = r.partialsExpired;
  }
  const SenderCounters s = transmit_.counters(slot);
  c.framesSent = s.transmitted;
  c.resends = s.retransmissions;
  c.giveUps = s.givenUp;
  // Frames the sender refused for a full queue add to the data frames the framer left
  // unacknowledged.
  c.queueFull += s.queueFullDrops;
  c.bytesUnsent = ports_[k]->bytesUnsent();
  return c;
}

void StationLink::stop() {
  // Ports first: their monitors run the senders through the transmit path, so none may still be
  // running when it stops.
  for (auto& p : ports_) p->stop();
  transmit_.stop();
}

}  // namespace txfile
