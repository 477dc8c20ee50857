#include "link/station_link.h"

namespace txfile {

StationLink::StationLink(std::string programDir, MessageDispatch& dispatch, MessageBoxes& boxes,
                         const Clock& clock, std::function<void()> wakeUi)
    : transmit_(clock, boxes),
      framer_(slots_, transmit_, dispatch),
      handoff_(framer_, std::move(wakeUi)) {
  for (auto& p : ports_) p = std::make_unique<CSerialPort>(boxes, programDir);
}

StationLink::~StationLink() {
  stop();
}

StationLink::Added StationLink::addStation(const BaseStationLine& line) {
  if (slots_.count >= kStationSlots) return {};
  const int slot = slots_.count++;
  slots_.port[static_cast<size_t>(slot)] = static_cast<uint8_t>(line.portNumber);
  slots_.station[static_cast<size_t>(slot)] = static_cast<uint8_t>(line.stationNumber);

  CSerialPort& p = port(slot);
  if (!p.open(handoff_, line.portNumber)) return {slot, false};
  p.startMonitor();
  transmit_.attachPort(slot, &p, line.portNumber);
  transmit_.startSender(slot);
  return {slot, true};
}

void StationLink::stop() {
  // A monitor may wait in the hand-over for this very thread: release it before joining.
  handoff_.stop();
  for (auto& p : ports_) p->stop();
  transmit_.stop();
}

}  // namespace txfile
