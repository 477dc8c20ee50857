// The stations' line along the bottom of the main window, with a station on a pseudo-terminal:
// its adapter pulled out and plugged in again changes its entry while the port's box is still
// open, and the entry's tooltip and its description on the accessibility bus hold the
// station's counters as they are when someone looks.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QHelpEvent>
#include <QMessageBox>
#include <QRegularExpression>
#include <QToolTip>

#include "app/login_window.h"
#include "app/station_line.h"
#include "app/txfile_dlg.h"
#include "box_on_screen.h"
#include "process_events_until.h"
#include "sim/station_frame.h"
#include "started_window.h"
#include "support/pseudo_terminal.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using testing::Pty;

constexpr int kPort = 1;

// The tooltip the entry shows when the mouse rests on it.
QString tooltipOf(QWidget* w) {
  const QPoint at = w->rect().center();
  QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
  QApplication::sendEvent(w, &help);
  return QToolTip::text();
}

class StationLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((home_.path() + "TXT").c_str(), 0755), 0);
    txfile::testing::writeFile(home_.path() + "TXT/基站.txt", "1abcd1\r\n");  // station 1, COM1
    ASSERT_TRUE(pty_.ok());
    testing::pointComAt(home_.path(), kPort, pty_.slave());
  }

  StationEntry* entry() const { return dlg_->stationLine()->entry(0); }

  txfile::testing::TempDir home_;
  Pty pty_;
  std::unique_ptr<CTxfileDlg> dlg_;
};

TEST_F(StationLineTest, AStationLostAndBackChangesItsEntryWhileThePortsBoxIsStillOpen) {
  dlg_ = testing::startMainWindow(home_.path(), /*showBoxes=*/true);
  ASSERT_EQ(dlg_->stationLine()->entryCount(), 1);
  EXPECT_EQ(entry()->text(), QStringLiteral("基站1 COM1 正常"));

  // What the operator sees, looked at all along, inside the box's own loop too. The adapter
  // is plugged in again once the loss is shown, and the box closed once the return is.
  struct Seen {
    QString text;
    bool boxOpen;
  };
  std::vector<Seen> seen;
  Pty again;
  ASSERT_TRUE(again.ok());
  bool replugged = false;
  testing::BoxWatch watch([&](QMessageBox* box) {
    const QString text = entry()->text();
    if (seen.empty() || seen.back().text != text || seen.back().boxOpen != (box != nullptr))
      seen.push_back({text, box != nullptr});
    if (!replugged && text.contains(QStringLiteral("中断"))) {
      testing::pointComAt(home_.path(), kPort, again.slave());
      replugged = true;
    }
    if (box && text.contains(QStringLiteral("恢复"))) box->buttons().first()->click();
  });
  testing::unplug(home_.path(), kPort, pty_);

  ASSERT_TRUE(testing::processEventsUntil(
      [&] { return entry()->text().contains(QStringLiteral("恢复")) && !testing::boxOnScreen(); },
      20000))
      << entry()->text().toStdString();
  const QRegularExpression lost(
      QStringLiteral("^基站1 COM1 \\d\\d:\\d\\d:\\d\\d起中断，正在重试$"));
  const QRegularExpression back(QStringLiteral("^基站1 COM1 \\d\\d:\\d\\d:\\d\\d起恢复$"));
  const auto firstSeen = [&](const QRegularExpression& re, bool boxOpen) {
    for (size_t i = 0; i < seen.size(); ++i)
      if (re.match(seen[i].text).hasMatch() && seen[i].boxOpen == boxOpen) return int(i);
    return -1;
  };
  const int lostWithBox = firstSeen(lost, true);
  const int backWithBox = firstSeen(back, true);
  std::string shown;
  for (const Seen& s : seen) shown += s.text.toStdString() + (s.boxOpen ? " [box]\n" : "\n");
  EXPECT_GE(lostWithBox, 0) << shown;
  EXPECT_GT(backWithBox, lostWithBox) << shown;

  const QString tip = tooltipOf(entry());
  EXPECT_TRUE(tip.contains(QStringLiteral("中断过"))) << tip.toStdString();
  EXPECT_TRUE(tip.contains(QStringLiteral("共中断1次"))) << tip.toStdString();
}

TEST_F(StationLineTest, TheEntrysTooltipAndDescriptionHoldTheCountersOfTheMomentTheyAreAskedFor) {
  dlg_ = testing::startMainWindow(home_.path());
  ASSERT_EQ(dlg_->stationLine()->entryCount(), 1);
  const QString before = tooltipOf(entry());
  for (const char* part : {"基站1，COM1（", "状态：正常", "最后收到帧：无", "点菜机：无",
                           "收到帧：0", "校验错误：0", "队列满：0"})
    EXPECT_TRUE(before.contains(QString::fromUtf8(part))) << part << " in " << before.toStdString();

  // A frame heard: the entry's text stays, what is asked for afterwards counts it.
  pty_.send(sim::encodeFrame({sim::kKindData, 1, kOwnAddress, Address{1, 2, 3, 4}, {0x50, 0x01}}));
  ASSERT_TRUE(testing::processEventsUntil([&] {
    return tooltipOf(entry()).contains(QStringLiteral("收到帧：1"));
  })) << tooltipOf(entry()).toStdString();
  EXPECT_EQ(entry()->text(), QStringLiteral("基站1 COM1 正常"));
  EXPECT_FALSE(tooltipOf(entry()).contains(QStringLiteral("最后收到帧：无")));

  QAccessibleInterface* line = QAccessible::queryAccessibleInterface(dlg_->stationLine());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->role(), QAccessible::StatusBar);
  EXPECT_EQ(line->text(QAccessible::Name), QStringLiteral("基站状态"));
  QAccessibleInterface* read = QAccessible::queryAccessibleInterface(entry());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->role(), QAccessible::StaticText);
  EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("基站1 COM1 正常"));
  EXPECT_EQ(read->text(QAccessible::Description), tooltipOf(entry()));
  EXPECT_GE(line->indexOfChild(read), 0);  // the bus finds it below the line
}

}  // namespace
}  // namespace txfile
