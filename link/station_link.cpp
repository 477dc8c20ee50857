#include "link/station_link.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "common/file_report.h"
#include "link/message_dispatch.h"

namespace txfile {
namespace {

// The system call that failed, as the box names it.
const char* callName(PortOperation operation) {
  switch (operation) {
    case PortOperation::kReadSettings:
      return "tcgetattr()";
    case PortOperation::kApplySettings:
      return "tcsetattr()";
    case PortOperation::kRaiseRts:
      return "ioctl(TIOCMBIS)";
    case PortOperation::kWait:
      return "poll()";
    case PortOperation::kRead:
      return "read()";
    case PortOperation::kWrite:
      return "write()";
  }
  return "";
}

// The device, and where a TXT/COM<n> link leads: the link is what the integrator made; its
// target is what failed.
std::string deviceText(const std::string& device) {
  std::string text = device;
  std::error_code ec;
  if (std::filesystem::is_symlink(device, ec)) {
    const std::filesystem::path target = std::filesystem::read_symlink(device, ec);
    if (!ec) text += " -> " + target.string();
  }
  return text;
}

}  // namespace

std::string openFailureText(int portNumber, const std::string& device,
                            const CSerialPort::OpenFailure& failure) {
  if (device.empty()) return "port " + std::to_string(portNumber) + ": no serial device";
  std::string reason = failure.call.empty() ? "cannot be opened" : failure.call + ": ";
  if (failure.call == "flock()" && (failure.error == EWOULDBLOCK || failure.error == EAGAIN))
    reason += "in use by another program";
  else if (!failure.call.empty())
    reason += systemReason(failure.error);
  return deviceText(device) + ": " + reason;
}

BoxRequest portFailureBox(int portNumber, const std::string& device, PortOperation operation,
                          int error) {
  char line[512];
  std::snprintf(line, sizeof line, "WARNING:  %s Failed with the following error: \n%s\nPort: %d\n",
                callName(operation), systemReason(error).c_str(), portNumber);
  std::string box = line;
  box += "Device: " + deviceText(device) + "\n";
  return BoxRequest{std::string(kPortErrorTitle), box, BoxIcon::kError};
}

StationLink::StationLink(std::string programDir, MessageBoxes& boxes, const Clock& clock,
                         std::function<void()> wakeUi)
    : programDir_(programDir),
      boxes_(boxes),
      clock_(clock),
      transmit_(clock, boxes),
      frames_(std::move(wakeUi)) {
  for (auto& p : ports_) p = std::make_unique<CSerialPort>(clock, programDir);
}

StationLink::~StationLink() {
  stop();
}

StationLink::Added StationLink::addStation(const BaseStationLine& line) {
  if (slots_.count >= kStationSlots) return {};
  const int slot = slots_.count++;
  slots_.port[static_cast<size_t>(slot)] = static_cast<uint8_t>(line.portNumber);
  slots_.station[static_cast<size_t>(slot)] = static_cast<uint8_t>(line.stationNumber);

  // Frames count for the first slot whose port number has the same low byte: this one,
  // unless an earlier station's port number differs from it only above the low byte.
  const int frameSlot = slots_.slotForPort(line.portNumber);
  auto& framer = framers_[static_cast<size_t>(slot)];
  framer =
      std::make_unique<StationFramer>(frameSlot, slot, line.portNumber, transmit_, frames_, clock_);
  CSerialPort& p = port(slot);
  if (!p.open(*framer, line.portNumber))
    return {slot, false,
            openFailureText(line.portNumber, CSerialPort::devicePath(programDir_, line.portNumber),
                            p.openFailure())};
  transmit_.attachPort(slot, &p, line.portNumber);
  p.startMonitor();
  return {slot, true, {}};
}

void StationLink::captureNext(int slot, uint32_t tag) {
  if (StationFramer* f = slot >= 0 && slot < kStationSlots ? framer(slot) : nullptr)
    f->captureNext(tag);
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
        // Queued for the shell, which shows it after this event; the port has gone on.
        boxes_.show(portFailureBox(f.portNumber, CSerialPort::devicePath(programDir_, f.portNumber),
                                   f.operation, f.error));
        break;
      case ReceivedFrame::Kind::kFrame:
        if (filter_.isRepeat(f.source, f.sequence, clock_.now())) {
          ++repeats_[static_cast<size_t>(f.slot)];
          break;
        }
        if (dispatch_) dispatch_->dispatch(f.message(), f.slot, f.source);
        break;
    }
  }
  if (frames_.waiting() > 0) frames_.wakeConsumer();
}

StationCounters StationLink::counters(int slot) const {
  StationCounters c;
  if (slot < 0 || slot >= kStationSlots) return c;
  const auto k = static_cast<size_t>(slot);
  c.stationNumber = slots_.station[k];
  c.portNumber = ports_[k]->portNumber();
  c.duplicates = repeats_[k];
  if (const StationFramer* f = framers_[k].get()) {
    const FramerCounters r = f->counters();
    c.framesReceived = r.accepted;
    c.checksumErrors = r.checksumFailures;
    c.bytesDropped = r.bytesDropped;
    c.queueFull = r.queueFull;
  }
  const SenderCounters s = transmit_.counters(slot);
  c.framesSent = s.transmitted;
  c.resends = s.retransmissions;
  c.giveUps = s.givenUp;
  c.queueFull += s.queueFullDrops;
  c.bytesUnsent = ports_[k]->bytesUnsent();
  return c;
}

void StationLink::stop() {
  for (auto& p : ports_) p->stop();
  transmit_.stop();
}

}  // namespace txfile
