#include "link/station_link.h"

#include <cstdio>
#include <cstring>

#include "link/message_dispatch.h"

namespace txfile {
namespace {

const char* stepName(PortOperation operation) {
  switch (operation) {
    case PortOperation::kReadSettings:
      return "GetCommState()";
    case PortOperation::kApplySettings:
      return "SetCommState()";
    case PortOperation::kWait:
      return "WaitCommEvent()";
    case PortOperation::kRead:
      return "ReadFile()";
    case PortOperation::kWrite:
      return "WriteFile()";
  }
  return "";
}

}  // namespace

BoxRequest portFailureBox(int portNumber, PortOperation operation, int error) {
  char message[256];
  const char* text = ::strerror_r(error, message, sizeof message);
  char line[512];
  std::snprintf(line, sizeof line, "WARNING:  %s Failed with the following error: \n%s\nPort: %d\n",
                stepName(operation), text, portNumber);
  return BoxRequest{std::string(kPortErrorTitle), line, BoxIcon::kError};
}

StationLink::StationLink(std::string programDir, MessageBoxes& boxes, const Clock& clock,
                         std::function<void()> wakeUi)
    : boxes_(boxes), clock_(clock), wakeUi_(std::move(wakeUi)), transmit_(clock, boxes) {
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
  if (!p.open(*framer, line.portNumber)) return {slot, false};
  p.startMonitor();
  transmit_.attachPort(slot, &p, line.portNumber);
  transmit_.startSender(slot);
  return {slot, true};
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
    if (filter_.isRepeat(f.source, f.sequence)) {
      ++repeats_[static_cast<size_t>(f.slot)];
      continue;
    }
    if (dispatch_) dispatch_->dispatch(f.message(), f.slot, f.source);
  }
  if (frames_.waiting() > 0 && wakeUi_) wakeUi_();
}

void StationLink::stop() {
  for (auto& p : ports_) p->stop();
  transmit_.stop();
}

void StationLink::portFailed(int portNumber, PortOperation operation, int error) {
  boxes_.show(portFailureBox(portNumber, operation, error));
}

}  // namespace txfile
