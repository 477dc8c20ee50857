#include "link/channel_setting.h"

#include "common/decimal.h"
#include "link/station_link.h"

namespace txfile {

ChannelSetting::ChannelSetting(StationLink& link, TimerService& timers, MessageBoxes& boxes)
    : link_(link), timers_(timers), boxes_(boxes) {}

void ChannelSetting::set(std::string_view stationItem, int channelIndex) {
  if (waiting_) return;
  if (stationItem.empty()) {
    boxes_.show(channelBox(ChannelOutcome::kNoStationChosen));
    return;
  }
  if (channelIndex >= 0) channelValue_ = static_cast<uint8_t>(kChannelStep * channelIndex);

  // The item is the station's line of the base-station file, which starts with its number;
  // a line that does not start with a digit is station 0 there, and here too.
  const char first = stationItem.front();
  const int station = isDecimalDigit(first) ? first - '0' : 0;
  const SlotTable& slots = link_.slots();
  int slot = -1;
  for (int k = 0; k < slots.count && k < kStationSlots; ++k) {
    if (slots.station[static_cast<size_t>(k)] == station) {
      slot = k;
      break;
    }
  }
  if (slot < 0) {
    boxes_.show(channelBox(ChannelOutcome::kNoSuchStation, station));
    return;
  }

  waiting_ = true;
  chosenSlot_ = slot;
  if (view_) view_->setSetButtonEnabled(false);
  timers_.start(kChannelTimer, kEchoWaitMs);
  // Tag 0 means no capture.
  if (++attempt_ == 0) ++attempt_;
  link_.captureNext(slot, attempt_);
  const uint8_t command[2] = {kChannelCommand, channelValue_};
  link_.transmit().writeRaw(slot, command);
}

void ChannelSetting::captured(int slot, std::span<const uint8_t> bytes, uint32_t tag) {
  // An echo of an attempt that has already ended is not this attempt's answer.
  if (!waiting_ || tag != attempt_ || slot != chosenSlot_) return;
  if (bytes.size() == 2 && bytes[0] == kChannelCommand && bytes[1] == channelValue_) {
    finish(ChannelOutcome::kSet);
  }
  // Other bytes: the attempt can only end by timer 10.
}

void ChannelSetting::echoOverdue() {
  timers_.stop(kChannelTimer);
  if (!waiting_) return;
  finish(ChannelOutcome::kNoEcho);
}

void ChannelSetting::finish(ChannelOutcome outcome) {
  timers_.stop(kChannelTimer);
  link_.captureNext(chosenSlot_, 0);
  waiting_ = false;
  if (view_) view_->setSetButtonEnabled(true);
  boxes_.show(channelBox(outcome));
}

}  // namespace txfile
