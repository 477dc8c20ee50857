#pragma once
// Setting a base station's radio channel (the main window's 设置 button). The shell first asks
// the operator to switch the station's channel-setting switch on (kChannelReminderText, Yes/No)
// and calls set() only on Yes. set() writes the two-byte channel command 0x43, 9 x channel
// straight to the chosen station's port, as a write of its own (not a station frame, not
// through the send queue), and waits: while the button is disabled the next two bytes that
// station sends are taken by its framer before framing (they are framed all the same) and come
// to the user-interface thread in order with its frames. The echo 0x43, value ends the attempt
// with success; anything else leaves it to timer 10 (5000 ms) and the failure box.
//
// A station item whose number no configured station has gets no command at all (not the
// station in slot 0, which the operator did not choose); the failure box says why at once.

#include <cstdint>
#include <span>
#include <string_view>

#include "common/message_boxes.h"
#include "common/timers.h"
#include "link/channel_capture.h"
#include "link/link_box_texts.h"

namespace txfile {

class StationLink;

inline constexpr uint8_t kChannelCommand = 0x43;

// The 设置 button as the channel setting sees it.
class ChannelSettingView {
 public:
  virtual ~ChannelSettingView() = default;
  virtual void setSetButtonEnabled(bool enabled) = 0;
};

class ChannelSetting final : public ChannelCapture {
 public:
  static constexpr int kEchoWaitMs = 5000;  // timer 10
  static constexpr int kChannelStep = 9;

  // Everything passed in must outlive this object; the link's slot table is read when set()
  // runs. Give the link this object as its channel capture.
  ChannelSetting(StationLink& link, TimerService& timers, MessageBoxes& boxes);
  ChannelSetting(const ChannelSetting&) = delete;
  ChannelSetting& operator=(const ChannelSetting&) = delete;

  // The 设置 button; nullptr until there is one.
  void setView(ChannelSettingView* view) { view_ = view; }

  // 设置 after the operator's Yes. `stationItem` is the text of the selected 基站 item (UTF-8;
  // empty when none is selected), whose first character is the station's number;
  // `channelIndex` the index of the selected 频道 item, -1 when none (the previous value
  // stays). Ignored while an attempt is under way (the button is disabled then).
  void set(std::string_view stationItem, int channelIndex);
  // Timer 10.
  void echoOverdue();

  void captured(int slot, std::span<const uint8_t> bytes, uint32_t tag) override;

  bool waiting() const { return waiting_; }  // the 设置 button is disabled
  int chosenSlot() const { return chosenSlot_; }

 private:
  void finish(ChannelOutcome outcome);

  StationLink& link_;
  TimerService& timers_;
  MessageBoxes& boxes_;
  ChannelSettingView* view_ = nullptr;

  bool waiting_ = false;
  uint8_t channelValue_ = 0;
  int chosenSlot_ = 0;
  uint32_t attempt_ = 0;  // tags the bytes captured for each attempt
};

}  // namespace txfile
