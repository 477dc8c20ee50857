#pragma once
// What the device state page shows: one row per registered handset.

#include <cstdint>
#include <string>

namespace txfile {

class DeviceListView {
 public:
  virtual ~DeviceListView() = default;
  // Appends row `index` (the handset's registration index): "%03d", no waiter, "关机".
  virtual void appendHandsetRow(int index, uint8_t handset) = 0;
  // Every row of `handset`: on → the waiter's name and "开机"; off → " " and "关机".
  virtual void setHandsetState(uint8_t handset, bool on, const std::string& waiterUtf8) = 0;
};

}  // namespace txfile
