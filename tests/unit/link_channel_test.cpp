// The channel setting behind the 设置 button: the command on the chosen station's port, the station
// found by the item's first character, the echo taken off the line before framing and
// judged on the user-interface thread, and timer 10.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/channel_setting.h"
#include "link/station_link.h"
#include "sim/station_frame.h"
#include "support/fake_port_link.h"
#include "support/fakes.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::bytesOf;
using testing::FakePort;
using Bytes = std::vector<uint8_t>;

constexpr Address kHandset{0xA0, 0x00, 0x00, 0x01};

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Button : ChannelSettingView {
  void setSetButtonEnabled(bool e) override { enabled = e; }
  bool enabled = true;
};

// Stations 3, 2 and 2 again (slots 0-2) on fake ports: the test feeds the framers as their
// monitors would and delivers the queue as the user-interface thread would.
class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() {
    link.setDispatch(&dispatch);
    link.setChannelCapture(&setting);
    stations.add({{"3号站 COM3", 3, 3}, {"2号站 COM4", 2, 4}, {"2号站 COM5", 2, 5}});
    setting.setView(&button);
  }
  // Station slot `slot` hears `b`; then the user-interface thread takes what waits.
  void hear(int slot, const Bytes& b) { stations.feed(slot, b); }
  FakePort& port(int slot) { return stations.port(slot); }

  testing::ManualClock clock;
  testing::RecordingBoxes boxes;
  testing::FakeTimers timers;
  testing::FakePortLink stations{boxes, clock};
  StationLink& link = stations.link;
  testing::RecordingDispatch dispatch;
  Button button;
  ChannelSetting setting{link, timers, boxes};
};

TEST_F(ChannelTest, CommandIsNineTimesTheChannelOnTheStationTheItemNames) {
  setting.set("3号站 COM3", 5);
  EXPECT_EQ(port(0).writes(), std::vector<Bytes>{bytesOf("43 2D")});
  EXPECT_FALSE(button.enabled);
  EXPECT_EQ(timers.running.at(kChannelTimer), 5000);
  // A second click while it waits does nothing (the button is disabled).
  setting.set("3号站 COM3", 1);
  EXPECT_EQ(port(0).writes().size(), 1u);
  setting.echoOverdue();

  // The item starting with 2 is station 2: the first slot with that number, wherever it is.
  setting.set("2号站 COM4", 0);
  EXPECT_EQ(port(1).writes(), std::vector<Bytes>{bytesOf("43 00")});
  EXPECT_TRUE(port(2).writes().empty());
  EXPECT_EQ(setting.chosenSlot(), 1);
}

TEST_F(ChannelTest, OnlyTheChosenStationsRightEchoSucceeds) {
  setting.set("2号站 COM4", 5);
  // The same bytes from another station: still waiting.
  hear(0, bytesOf("43 2D"));
  hear(2, bytesOf("43 2D"));
  EXPECT_FALSE(button.enabled);
  EXPECT_TRUE(boxes.texts().empty());

  // A wrong echo: only the time-out ends the attempt.
  hear(1, bytesOf("43 24"));
  EXPECT_FALSE(button.enabled);
  EXPECT_TRUE(timers.isRunning(kChannelTimer));
  hear(1, bytesOf("43 2D"));  // the capture holds two bytes already
  EXPECT_TRUE(boxes.texts().empty());
  setting.echoOverdue();
  EXPECT_TRUE(button.enabled);
  EXPECT_FALSE(timers.isRunning(kChannelTimer));
  EXPECT_EQ(boxes.texts(),
            std::vector<std::string>{"设置基站频道失败，请检查基站频道设置开关是否已经打开！"});

  // Bytes while the button is enabled are not captured; the next attempt starts empty.
  hear(1, bytesOf("43"));
  boxes.clear();
  setting.set("2号站 COM4", 5);
  hear(1, bytesOf("43"));
  EXPECT_FALSE(button.enabled);
  hear(1, bytesOf("2D"));
  EXPECT_TRUE(button.enabled);
  EXPECT_FALSE(timers.isRunning(kChannelTimer));
  EXPECT_EQ(boxes.texts(),
            std::vector<std::string>{"设置基站频道成功！！！请将基站频道设置开关关闭！"});
  setting.echoOverdue();  // a late expiry changes nothing
  EXPECT_EQ(boxes.texts().size(), 1u);
}

TEST_F(ChannelTest, EchoStillGoesIntoTheFramingInItsOrder) {
  setting.set("3号站 COM3", 2);
  // The echo and a data frame in one read: both arrive, the frame acknowledged and dispatched.
  hear(0, bytesOf("43 12") + sim::encodeFrame({kKindData, 0x07, kOwnAddress, kHandset, {0x5D}}));
  EXPECT_TRUE(button.enabled);
  EXPECT_EQ(boxes.texts().size(), 1u);
  ASSERT_EQ(dispatch.got.size(), 1u);
  EXPECT_EQ(dispatch.got[0].message, bytesOf("5D"));
  EXPECT_EQ(port(0).writes().size(), 2u);  // the command, then the acknowledgement

  // A frame first: its first two bytes are the "echo", and the attempt fails by time-out.
  boxes.clear();
  setting.set("3号站 COM3", 2);
  hear(0, sim::encodeFrame({kKindData, 0x08, kOwnAddress, kHandset, {0x5D}}) + bytesOf("43 12"));
  EXPECT_FALSE(button.enabled);
  EXPECT_EQ(dispatch.got.size(), 2u);
}

TEST_F(ChannelTest, NoStationChosenOrNoneWithThatNumber) {
  setting.set("", 3);
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"请选择要设置频道的基站！"});
  EXPECT_TRUE(button.enabled);
  EXPECT_FALSE(timers.isRunning(kChannelTimer));

  // Station 7 is not configured: nothing goes to any station, slot 0 included.
  boxes.clear();
  setting.set("7号站 COM9", 3);
  for (int slot = 0; slot < 3; ++slot) EXPECT_TRUE(port(slot).writes().empty());
  EXPECT_TRUE(button.enabled);
  EXPECT_FALSE(timers.isRunning(kChannelTimer));
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_EQ(boxes.texts()[0],
            "设置基站频道失败，请检查基站频道设置开关是否已经打开！\n没有编号为7的基站，频道命令没"
            "有发出。");
}

}  // namespace
}  // namespace txfile
