// The shell's services to the core: the device list rows, message boxes and numbered timers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTableWidget>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app/qt_message_boxes.h"
#include "app/qt_timers.h"
#include "app/tab_dev_list.h"
#include "process_events_until.h"

namespace txfile {
namespace {

QStringList row(const QTableWidget* list, int r) {
  QStringList cells;
  for (int c = 0; c < list->columnCount(); ++c) cells << list->item(r, c)->text();
  return cells;
}

TEST(DeviceStatePage, RowsFollowLoadingOrderAndStateReports) {
  CTabDevList page;
  page.setUpDeviceList({QIcon(QPixmap(16, 16))});
  page.appendHandsetRow(0, 5);
  page.appendHandsetRow(1, 12);
  page.appendHandsetRow(2, 7);
  const QTableWidget* list = page.deviceList();
  ASSERT_EQ(list->rowCount(), 3);
  EXPECT_EQ(row(list, 0), (QStringList{"005", "", "关机"}));
  EXPECT_EQ(row(list, 1), (QStringList{"012", "", "关机"}));
  EXPECT_FALSE(list->item(2, 0)->icon().isNull());

  struct Report {
    uint8_t handset;
    bool on;
    const char* waiter;
    QStringList row1;  // the row of handset 12 afterwards
  };
  const Report reports[] = {
      {12, true, "张三", {"012", "张三", "开机"}},
      {99, true, "李四", {"012", "张三", "开机"}},  // no row: nothing changes
      {12, false, "张三", {"012", " ", "关机"}},
  };
  for (const Report& r : reports) {
    page.setHandsetState(r.handset, r.on, r.waiter);
    EXPECT_EQ(row(list, 1), r.row1) << int(r.handset) << r.on;
    EXPECT_EQ(row(list, 0), (QStringList{"005", "", "关机"}));
  }
}

// Closes each box as it appears and records its text.
class BoxCloser : public QObject {
 public:
  QStringList seen;
  std::function<void()> whileShown;  // runs once per box, before it is closed
  void start() {
    auto* t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen << box->text();
        if (whileShown) whileShown();
        box->accept();
      }
    });
    t->start(0);
  }
};

// Runs the event loop until every box asked for has been shown and closed; fails instead of
// hanging when that never happens.
void runUntilIdle(QtMessageBoxes& boxes) {
  auto idle = std::make_shared<bool>(false);  // outlives a wait that gives up
  boxes.runWhenIdle([idle] { *idle = true; });
  ASSERT_TRUE(testing::processEventsUntil([&] { return *idle; }))
      << "the boxes were not all shown and closed within 10 s";
}

TEST(MessageBoxes, ShowsBoxesInOrderAfterTheEventAndNeverHoldsTheAskingThread) {
  QtMessageBoxes boxes(true);
  BoxCloser closer;
  closer.start();

  boxes.show("first");
  boxes.show("second");
  EXPECT_EQ(closer.seen, QStringList{});  // nothing shown within the asking event
  // Another thread's box is queued and the thread goes on, while nobody has shown it yet.
  std::thread port([&] { boxes.show(BoxRequest{"Application Error", "third", BoxIcon::kError}); });
  port.join();
  EXPECT_EQ(closer.seen, QStringList{});
  ASSERT_NO_FATAL_FAILURE(runUntilIdle(boxes));
  EXPECT_EQ(closer.seen, (QStringList{"first", "second", "third"}));
}

TEST(MessageBoxes, AFailureRepeatedWhileItsBoxIsUpShowsOneBox) {
  QtMessageBoxes boxes(true);
  BoxCloser closer;
  const std::string missing = "读取文件出错：/h/TXT/版本信息.txt\nNo such file or directory";
  for (int i = 0; i < 5; ++i) boxes.show(missing);  // five handsets switched on at once
  boxes.show("另一个");
  std::atomic<bool> returned{false};
  std::thread port([&] {
    boxes.show(missing);  // the same box waits already: nothing to wait for here
    returned = true;
  });
  // Waited for without the event loop, so that no box is shown meanwhile.
  const QDeadlineTimer deadline(testing::kEventLoopDeadlineMs);
  while (!returned && !deadline.hasExpired())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(returned) << "show() waited although the same box was waiting already";
  bool again = true;
  closer.whileShown = [&] {  // and again while it is on screen
    if (again && closer.seen.back() == QString::fromStdString(missing)) boxes.show(missing);
    again = false;
  };
  closer.start();
  runUntilIdle(boxes);  // goes on to join the thread either way
  port.join();
  EXPECT_EQ(closer.seen, (QStringList{QString::fromStdString(missing), "另一个"}));

  closer.whileShown = nullptr;
  boxes.show(missing);  // closed since: the failure shows its box again
  ASSERT_NO_FATAL_FAILURE(runUntilIdle(boxes));
  EXPECT_EQ(closer.seen.size(), 3);
}

TEST(MessageBoxes, AClosedShellNeverHoldsAThread) {
  QtMessageBoxes boxes(true);
  boxes.close();
  std::thread port([&] { boxes.show("打开端口失败！"); });
  port.join();  // would hang if the thread waited for a box nobody shows
  bool idle = false;
  boxes.runWhenIdle([&] { idle = true; });
  QApplication::processEvents();
  EXPECT_TRUE(idle);
}

TEST(QtTimers, ExpiriesCarryTheTimerNumber) {
  std::vector<int> fired;
  QtTimers timers([&](int id) {
    fired.push_back(id);
    timers.stop(id);
  });
  timers.start(5, 0);
  timers.start(10, 0);
  timers.start(5, 0);  // a restart keeps one timer
  timers.stop(10);
  EXPECT_TRUE(timers.isRunning(5));
  // Timer 10, and the first timer 5 had a restart left it running, were due no later than
  // the restarted 5: by the time that one fires, they would have too.
  ASSERT_TRUE(testing::processEventsUntil([&] { return !fired.empty(); })) << "no timer fired";
  EXPECT_EQ(fired, std::vector<int>{5});
  EXPECT_FALSE(timers.isRunning(5));
}

}  // namespace
}  // namespace txfile
