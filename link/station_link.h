#pragma once
// The base-station link put together: the slot table, the eight serial ports, the receive
// framer, the transmit path and the hand-over of received bytes to the user-interface
// thread. The gateway owns one and drives it from its start-up, its events and its
// shutdown.

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "common/clock.h"
#include "link/base_station_file.h"
#include "link/byte_handoff.h"
#include "link/serial_port.h"
#include "link/slot_table.h"
#include "link/station_framer.h"
#include "link/transmit_path.h"

namespace txfile {

class MessageBoxes;
class MessageDispatch;

class StationLink {
 public:
  // Everything passed in must outlive the link. `wakeUi` is called from the monitor
  // threads when received bytes wait; the user-interface thread then calls
  // serveReceivedBytes().
  StationLink(std::string programDir, MessageDispatch& dispatch, MessageBoxes& boxes,
              const Clock& clock, std::function<void()> wakeUi);
  ~StationLink();  // stop()
  StationLink(const StationLink&) = delete;
  StationLink& operator=(const StationLink&) = delete;

  // Puts the station of `line` into the next slot and opens its port; when that succeeds,
  // starts the port's monitor, attaches the port to the transmit path and starts the
  // station's sender. `slot` is -1 when all eight slots are taken; `opened` false when the
  // port could not be opened (the slot still counts; the caller shows its box).
  struct Added {
    int slot = -1;
    bool opened = false;
  };
  Added addStation(const BaseStationLine& line);

  // User-interface thread: frames the bytes that wait, if any.
  void serveReceivedBytes() { handoff_.serve(); }
  // Housekeeping tick: the framer's frame-age and filter-age sweeps.
  void housekeeping() { framer_.housekeeping(); }

  // Senders, the hand-over and the ports all stop; idempotent.
  void stop();

  const SlotTable& slots() const { return slots_; }
  StationFramer& framer() { return framer_; }
  TransmitPath& transmit() { return transmit_; }
  CSerialPort& port(int slot) { return *ports_[static_cast<size_t>(slot)]; }

 private:
  SlotTable slots_;
  TransmitPath transmit_;
  StationFramer framer_;
  ByteHandoff handoff_;
  std::array<std::unique_ptr<CSerialPort>, kStationSlots> ports_;
};

}  // namespace txfile
