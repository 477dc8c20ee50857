#include "link/station_link.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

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

std::string errorText(int error) {
  char message[256];
  return ::strerror_r(error, message, sizeof message);
}

}  // namespace

std::string openFailureText(int portNumber, const std::string& device,
                            const CSerialPort::OpenFailure& failure) {
  if (device.empty()) return "port " + std::to_string(portNumber) + ": no serial device";
  std::string reason = failure.call.empty() ? "cannot be opened" : failure.call + ": ";
  if (failure.call == "flock()" && (failure.error == EWOULDBLOCK || failure.error == EAGAIN))
    reason += "in use by another program";
  else if (!failure.call.empty())
    reason += errorText(failure.error);
  return deviceText(device) + ": " + reason;
}

BoxRequest portFailureBox(int portNumber, const std::string& device, PortOperation operation,
                          int error) {
  char line[512];
  std::snprintf(line, sizeof line, "WARNING:  %s Failed with the following error: \n%s\nPort: %d\n",
                callName(operation), errorText(error).c_str(), portNumber);
  std::string box = line;
  box += "Device: " + deviceText(device) + "\n";
  return BoxRequest{std::string(kPortErrorTitle), box, BoxIcon::kError};
}

StationLink::StationLink(std::string programDir, MessageBoxes& boxes, const Clock& clock,
                         std::function<void()> wakeUi)
    : programDir_(programDir),
      boxes_(boxes),
      clock_(clock),
      wakeUi_(std::move(wakeUi)),
      transmit_(clock, boxes) {
  for (auto& p : ports_) p = std::make_unique<CSerialPort>(*this, clock, programDir);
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
  framer = std::make_unique<StationFramer>(frameSlot, line.portNumber, transmit_, frames_, clock_,
                                           wakeUi_);
  framer->setChannelCapture(capture_);
  CSerialPort& p = port(slot);
  if (!p.open(*framer, line.portNumber))
    return {slot, false,
            openFailureText(line.portNumber, CSerialPort::devicePath(programDir_, line.portNumber),
                            p.openFailure())};
  transmit_.attachPort(slot, &p, line.portNumber);
  p.attachSender(&transmit_.sender(slot));
  p.startMonitor();
  return {slot, true, {}};
}

void StationLink::setChannelCapture(ChannelCapture* capture) {
  capture_ = capture;
  for (auto& framer : framers_)
    if (framer) framer->setChannelCapture(capture);
}

bool StationLink::handOver(int slot, std::span<const uint8_t> bytes, uint32_t tag) {
  bool wasEmpty = false;
  if (!frames_.pushCaptured(slot, bytes, tag, wasEmpty)) return false;
  if (wasEmpty && wakeUi_) wakeUi_();
  return true;
}

void StationLink::deliverFrames() {
  // As many as the ring holds at most, so that other events get their turn.
  for (size_t i = 0; i < FrameQueue::kEntries; ++i) {
    if (!frames_.pop(delivering_)) return;
    const ReceivedFrame& f = delivering_;
    if (f.captured) {
      if (capture_) capture_->captured(f.slot, f.message(), f.tag);
      continue;
    }
    if (filter_.isRepeat(f.source, f.sequence, clock_.now())) {
      ++repeats_[static_cast<size_t>(f.slot)];
      continue;
    }
    if (dispatch_) dispatch_->dispatch(f.message(), f.slot, f.source);
  }
  if (frames_.waiting() > 0 && wakeUi_) wakeUi_();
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

void StationLink::portFailed(int portNumber, PortOperation operation, int error) {
  boxes_.show(portFailureBox(portNumber, CSerialPort::devicePath(programDir_, portNumber),
                             operation, error));
}

}  // namespace txfile
