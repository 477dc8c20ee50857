#pragma once
// The station slots: up to eight configured base stations, filled once at start-up from
// the base-station file and read-only afterwards.

#include <array>
#include <cstdint>

namespace txfile {

inline constexpr int kStationSlots = 8;

struct SlotTable {
  int count = 0;                                 // configured stations (failed ports count too)
  std::array<uint8_t, kStationSlots> port{};     // low byte of each slot's serial port number
  std::array<uint8_t, kStationSlots> station{};  // each slot's station number

  // Takes the next slot for a line of the base-station file: the low byte of its port number
  // and its station number. The slot, or -1 when all are taken.
  int add(int portNumber, int stationNumber) {
    if (count >= kStationSlots) return -1;
    const int slot = count++;
    port[static_cast<size_t>(slot)] = static_cast<uint8_t>(portNumber);
    station[static_cast<size_t>(slot)] = static_cast<uint8_t>(stationNumber);
    return slot;
  }

  // First slot whose port number equals the low byte of `portNumber`; slot 0 when none.
  int slotForPort(int portNumber) const {
    for (int k = 0; k < kStationSlots; ++k)
      if (port[k] == static_cast<uint8_t>(portNumber)) return k;
    return 0;
  }
  // First configured slot whose station number equals `stationNumber`; slot 0 when none.
  // Slots beyond the station count hold station number 0 but no station: a handset bound
  // to one would be sent to through a port that does not exist.
  int slotForStation(int stationNumber) const {
    for (int k = 0; k < count && k < kStationSlots; ++k)
      if (station[k] == stationNumber) return k;
    return 0;
  }
};

}  // namespace txfile
