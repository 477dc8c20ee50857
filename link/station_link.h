#pragma once
// The base-station link put together: the slot table, the eight ports with their framers, the frame
// queue to the user-interface thread, the duplicate filter and the transmit path. The gateway owns
// one and drives it from its start-up, its events and its shutdown. What comes from the ports'
// monitors (frames, captured bytes, port failures) reaches the user-interface thread through the
// frame queue alone; this is where a port's failure is shown in its box (link_box_texts), without
// any thread waiting for it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/ageing.h"
#include "common/clock.h"
#include "common/message_boxes.h"
#include "link/base_station_file.h"
#include "link/channel_capture.h"
#include "link/duplicate_filter.h"
#include "link/frame_queue.h"
#include "link/link_box_texts.h"
#include "link/link_capture.h"
#include "link/slot_table.h"
#include "link/station_counters.h"
#include "link/station_framer.h"
#include "link/station_port.h"
#include "link/station_status.h"
#include "link/transmit_path.h"

namespace txfile {

class MessageDispatch;

class StationLink final : public Ageing {
 public:
  // Everything passed in must outlive the link. `wakeUi` is called from the monitor threads
  // when something arrives in an empty frame queue; the user-interface thread then calls
  // deliverFrames(). It must not wait for that thread. `makePort` makes the eight slots'
  // ports, here and now (the gateway's: serialPortFactory).
  StationLink(std::string programDir, MessageBoxes& boxes, const Clock& clock,
              std::function<void()> wakeUi, const StationPortFactory& makePort);
  ~StationLink() override;  // stop()
  StationLink(const StationLink&) = delete;
  StationLink& operator=(const StationLink&) = delete;

  // Where new data frames go (the handset protocol, built after the link). Until it is set
  // they are filtered and dropped.
  void setDispatch(MessageDispatch* dispatch) { dispatch_ = dispatch; }
  // Where captured bytes go (the channel setting, built after the link).
  void setChannelCapture(ChannelCapture* capture) { capture_ = capture; }
  // What sees every station's line when the gateway is watched (the capture file, made once
  // the ports are held); nullptr stops it. Takes effect at each port's next read or write; it
  // must outlive the link or be replaced by nullptr first.
  void setLineCapture(LinkCapture* capture);
  // Called on the user-interface thread with a station's slot whenever how it is served
  // changes (lost, back); status() tells how.
  void setStatusHandler(std::function<void(int slot)> handler) {
    statusChanged_ = std::move(handler);
  }
  // The next bytes the port of `slot` hears go to the channel capture, tagged `tag`; 0 stops
  // (StationFramer::captureNext). User-interface thread.
  void captureNext(int slot, uint32_t tag);

  // Puts the station of `line` into the next slot and opens its port; when that succeeds,
  // attaches the port to the transmit path and starts the port's monitor, which runs the
  // station's sender. `slot` is -1 when all eight slots are taken; `opened` false when the
  // port could not be opened (the slot still counts; the caller shows portOpenFailedBox).
  struct Added {
    int slot = -1;
    bool opened = false;
    PortOpenFailure failure;  // why, when not opened
  };
  Added addStation(const BaseStationLine& line);

  // User-interface thread: what waits in the frame queue, one entry at a time: data frames
  // through the duplicate filter to the dispatcher, captured bytes to the channel capture,
  // port failures to their box, the event log and the station's status, a port back to the
  // event log and the status. Wakes itself again when it leaves entries behind.
  void deliverFrames();
  // The duplicate filter's ageing (user-interface thread).
  TimePoint nextAgeing() const override { return filter_.nextAgeing(); }
  void age(TimePoint now) override { filter_.age(now); }

  // Senders and ports stop; idempotent.
  void stop();

  const SlotTable& slots() const { return slots_; }
  TransmitPath& transmit() { return transmit_; }
  StationPort& port(int slot) { return *ports_[static_cast<size_t>(slot)]; }
  // nullptr until the slot's station has been added.
  StationFramer* framer(int slot) const { return framers_[static_cast<size_t>(slot)].get(); }
  const FrameQueue& frames() const { return frames_; }
  const DuplicateFilter& filter() const { return filter_; }
  // Data frames of `slot` filtered out as repeats (they were acknowledged again).
  uint64_t repeats(int slot) const { return repeats_[static_cast<size_t>(slot)]; }
  // Everything counted for the station in `slot` (user-interface thread).
  StationCounters counters(int slot) const;
  // How the station in `slot` is served, with its counters (user-interface thread).
  StationStatus status(int slot) const;
  // The station's device as the installer set it up (deviceDescription).
  std::string deviceOf(int slot) const;

 private:
  PortOpenFailure openFailure(int slot) const;
  void portFailed(const ReceivedFrame& f);
  void portBack(const ReceivedFrame& f);

  struct Service {
    StationService service = StationService::kNotOpened;
    WallTime since{};
    WallTime lostAt{};
    uint64_t losses = 0;
  };

  const std::string programDir_;
  MessageBoxes& boxes_;
  const Clock& clock_;
  MessageDispatch* dispatch_ = nullptr;
  ChannelCapture* capture_ = nullptr;
  LinkCapture* lineCapture_ = nullptr;
  SlotTable slots_;
  TransmitPath transmit_;
  FrameQueue frames_;
  ReceivedFrame delivering_;  // user-interface thread
  DuplicateFilter filter_;    // user-interface thread
  std::array<uint64_t, kStationSlots> repeats_{};
  std::array<std::unique_ptr<StationFramer>, kStationSlots> framers_;
  std::array<std::unique_ptr<StationPort>, kStationSlots> ports_;
  std::array<StationOrigin, kStationSlots> origins_;
  std::array<Service, kStationSlots> service_{};  // user-interface thread
  std::function<void(int)> statusChanged_;
};

}  // namespace txfile
