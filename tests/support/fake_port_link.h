#pragma once
// The station link without devices: every port is a FakePort, which opens at once and runs
// no monitor thread. A test reads for a station's monitor by handing its framer the bytes, and
// delivers the frame queue as the user-interface thread would.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/message_boxes.h"
#include "link/base_station_file.h"
#include "link/station_link.h"
#include "support/fakes.h"

namespace txfile::testing {

class FakePortLink {
 public:
  // The link's program directory: nothing is looked for there, but its texts name it.
  static constexpr std::string_view kProgramDir = "/nonexistent/";

  // `boxes` and `clock` must outlive the link.
  FakePortLink(MessageBoxes& boxes, const Clock& clock, std::function<void()> wakeUi = {});

  // Adds the stations in this order; each one's port opens and is attached to the transmit
  // path.
  void add(std::initializer_list<BaseStationLine> stations);
  FakePort& port(int slot) { return *ports_.at(static_cast<size_t>(slot)); }
  const FakePort& port(int slot) const { return *ports_.at(static_cast<size_t>(slot)); }
  // The monitor of `slot` reads `bytes`; what the station answers goes to its fake port.
  void received(int slot, std::span<const uint8_t> bytes);
  // received(), then the user-interface thread delivers what waits.
  void feed(int slot, std::span<const uint8_t> bytes);

 private:
  // The link's ports, in slot order; before the link, which fills it as it is built.
  std::vector<FakePort*> ports_;

 public:
  StationLink link;
};

}  // namespace txfile::testing
