// The download page offscreen, with the core's download engine behind it on fakes and the
// manual clock: the choice checks and their boxes, the buttons through a job, the rows with
// their hints and the progress bar behind their text.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include "app/handset_check_tree.h"
#include "app/handset_views.h"
#include "app/progress_cell_delegate.h"
#include "app/tab_dev_download.h"
#include "download/download_controls.h"
#include "download/download_engine.h"
#include "named_widget.h"
#include "support/fakes.h"
#include "support/test_clocks.h"
#include "support/test_support.h"

namespace txfile {
namespace {

// Stands in for the table refresh that the engine asks for when a job starts. It only counts the
// requests, so a test can tell whether a start got as far as the engine.
class CountingRefresh : public TableRefresh {
 public:
  void requestTableRefresh() override { ++requests; }
  int requests = 0;
};

class DownloadPageTest : public ::testing::Test {
 protected:
  DownloadPageTest() {
    ::mkdir((dir.path() + "TXT").c_str(), 0755);
    // The table file lives in the program directory's TXT folder. writeFile needs that folder, so
    // the mkdir just above has to run first.
    testing::writeFile(files.tablePath("菜品表"), "d1\nd2\n");
    // Handsets 1, 2 and 7. The page shows them zero-padded, so handset 7 is 007 in both the tree
    // and the list.
    for (uint8_t h : {1, 2, 7}) handsets.add(h, 0);
    page.resize(700, 300);
    // fill builds the tree and list rows in the table's list order. setControls and the two
    // setView calls then join page, controls and engine, so a button click reaches the engine and
    // the engine's progress reaches the rows.
    page.fill(handsets.numbersInListOrder());
    page.setControls(&controls);
    engine.setView(&page);
    controls.setView(&page);
  }

  QTreeWidgetItem* root() {
    return testing::widget<QTreeWidget>(&page, "downloadTree")->topLevelItem(0);
  }
  QTreeWidgetItem* child(int i) { return root()->child(i); }
  // Ticking only marks the item. The count label changes at the tree's next check update, not at
  // once.
  void tick(int i) { child(i)->setCheckState(0, Qt::Checked); }
  // Column 1 of the download list holds each handset's download state text.
  QString row(int r) { return cellText(page.downloadList(), r, 1); }
  QPushButton* startButton() { return testing::widget<QPushButton>(&page, "startDownloadButton"); }
  QPushButton* stopButton() { return testing::widget<QPushButton>(&page, "stopDownloadButton"); }
  QLabel* countLabel() { return testing::widget<QLabel>(&page, "countLabel"); }
  bool startEnabled() { return startButton()->isEnabled(); }
  bool stopEnabled() { return stopButton()->isEnabled(); }
  // Returns an empty string when nothing has been sent yet, so callers need no guard.
  std::string lastSent() { return sender.sent.empty() ? std::string() : sender.sent.back().text; }

  testing::TempDir dir;
  testing::RecordingBoxes boxes;
  SystemWallClock wallClock;
  ExchangeFiles files{dir.path(), boxes, wallClock};
  HandsetTable handsets;
  testing::RecordingSender sender;
  CountingRefresh refresh;
  testing::FakeTimers timers;
  testing::ManualClock clock;
  // Members are built in declaration order, so the engine comes after every part it is built from.
  // The controls, which need the engine and the files, come after it.
  DownloadEngine engine{{sender, handsets, refresh, files, timers, clock}};
  DownloadControls controls{engine, files, boxes};
  CTabDevDownload page;
};

TEST_F(DownloadPageTest, FillShowsHandsetsTicksTheTablesAndLeavesTheButtonsIdle) {
  ASSERT_EQ(root()->childCount(), 3);
  EXPECT_EQ(child(2)->text(0), QStringLiteral("007"));
  EXPECT_EQ(cellText(page.downloadList(), 2, 0), QStringLiteral("007"));
  // A handset row with no job yet reads 0 in its state column.
  EXPECT_EQ(row(2), QStringLiteral("0"));
  for (QCheckBox* box : page.tableBoxes())
    EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
  EXPECT_TRUE(startEnabled());
  EXPECT_FALSE(stopEnabled());
}

TEST_F(DownloadPageTest, CheckUpdateCountsTheTickedHandsetsAndSelectAllTicksThemAll) {
  HandsetCheckTree* tree = page.handsetTree();
  tick(0);
  tick(2);
  EXPECT_TRUE(tree->checkUpdatePending());
  EXPECT_EQ(countLabel()->text(), QStringLiteral("0"));  // counted on the timer
  tree->checkUpdateNow();
  EXPECT_EQ(countLabel()->text(), QStringLiteral("2"));
  EXPECT_FALSE(page.selectAllBox()->isChecked());
  // Clicking 全选 also ticks 002, which was left unticked, so the count becomes 3 and the root turns
  // checked.
  page.selectAllBox()->click();
  tree->checkUpdateNow();
  EXPECT_EQ(countLabel()->text(), QStringLiteral("3"));
  EXPECT_EQ(root()->checkState(0), Qt::Checked);
  // What 开始下载 hands over: the ticked handsets in tree order, 7 as 7.
  startButton()->click();
  // Once the refresh it asked for is reported finished, the engine sends its first search.
  engine.tablesRefreshed();
  std::vector<uint8_t> searched;
  for (int i = 0; i < 3; ++i) {
    // Characters 12 and 13 of the search are read as a hex byte. In the job test below,
    // 5601000100010702… gives 07, which is handset 7.
    searched.push_back(static_cast<uint8_t>(std::stoi(lastSent().substr(12, 2), nullptr, 16)));
    for (int k = 0; k < 5; ++k) {  // nobody answers: 50 s later the next handset is searched
      clock.advance(Millis(10000));
      engine.onTimer();
    }
  }
  EXPECT_EQ(searched, (std::vector<uint8_t>{1, 2, 7}));
}

TEST_F(DownloadPageTest, StartWithoutAHandsetOrATableShowsItsBoxAndStaysIdle) {
  // First start: no handset is ticked and every table is, so only the handset box appears.
  startButton()->click();
  tick(0);
  // Second start: a handset is ticked but no table is, so only the table box appears.
  for (QCheckBox* box : page.tableBoxes()) box->setChecked(false);
  startButton()->click();
  EXPECT_EQ(boxes.texts(),
            (std::vector<std::string>{"请选择要下传的设备！", "请选择要下传的文件！"}));
  EXPECT_TRUE(startEnabled());
  EXPECT_FALSE(stopEnabled());
  // Neither refused start reaches the engine's table refresh.
  EXPECT_EQ(refresh.requests, 0);
  stopButton()->setEnabled(true);  // even if it could be pressed: no job, nothing
  stopButton()->click();
  EXPECT_FALSE(engine.hasJob());
}

TEST_F(DownloadPageTest, ButtonsRowsAndProgressThroughAJob) {
  tick(2);  // handset 007 goes to the engine as 7
  // Leaves only the first table box ticked.
  for (QCheckBox* box : page.tableBoxes()) box->setChecked(box == page.tableBoxes()[0]);
  startButton()->click();
  EXPECT_FALSE(startEnabled());
  EXPECT_TRUE(stopEnabled());
  // An accepted start asks for exactly one table refresh before anything is sent.
  EXPECT_EQ(refresh.requests, 1);
  engine.tablesRefreshed();
  EXPECT_EQ(lastSent(),
            "5601000100010702"
            "0A"
            "FFFFFFFF");
  EXPECT_EQ(row(2), QStringLiteral("正在搜索。。。"));
  // 007 has not been heard since start-up: the row says why it is searched for everywhere.
  const QString hint = QString::fromUtf8(DownloadEngine::kBroadcastSearchHint.data(),
                                         DownloadEngine::kBroadcastSearchHint.size());
  // Both columns of 007's row carry the hint. Row 0 is not in the job and carries none.
  for (int c = 0; c < 2; ++c) EXPECT_EQ(page.downloadList()->item(2, c)->toolTip(), hint);
  EXPECT_EQ(page.downloadList()->item(0, 1)->toolTip(), QString());

  // Confirming the file start clears the hint and switches the row to file progress. A stored
  // progress of 0.5 matches the frame count 1/2 in the text.
  engine.fileStartConfirmed(7);
  EXPECT_EQ(page.downloadList()->item(2, 1)->toolTip(), QString());
  EXPECT_EQ(row(2), QStringLiteral("下载文件：TXT/菜品表.txt(1/2)。当前帧：1/2"));
  QTableWidgetItem* cell = page.downloadList()->item(2, 1);
  EXPECT_DOUBLE_EQ(cell->data(ProgressCellDelegate::kProgressRole).toDouble(), 0.5);
  // The bar is drawn behind the text; the text, and what accessibility reads, stay the row's.
  QImage shot = page.downloadList()->viewport()->grab().toImage();
  const QRect r = page.downloadList()->visualItemRect(cell);
  ASSERT_LT(r.left() + r.width() * 3 / 4, shot.width());
  // A pixel near the left edge, inside the half-width bar, is compared with one three quarters
  // across, past the bar. The ASSERT above keeps that second pixel inside the grabbed image.
  EXPECT_NE(shot.pixel(r.left() + 3, r.top() + 3),
            shot.pixel(r.left() + r.width() * 3 / 4, r.top() + 3));
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(page.downloadList());
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->tableInterface(), nullptr);
  QAccessibleInterface* accessibleCell = list->tableInterface()->cellAt(2, 1);
  ASSERT_NE(accessibleCell, nullptr);
  EXPECT_EQ(accessibleCell->text(QAccessible::Name), row(2));

  // Stop disables both buttons until the end exchange is confirmed. It also drops the progress
  // value, so no bar is drawn.
  stopButton()->click();
  EXPECT_FALSE(startEnabled());
  EXPECT_FALSE(stopEnabled());
  EXPECT_FALSE(cell->data(ProgressCellDelegate::kProgressRole).isValid());
  EXPECT_EQ(lastSent().substr(0, 14), "5A010001000107");  // the end exchange still runs
  // Only the end confirmation frees the start button and sets the cancelled text.
  engine.fileEndConfirmed(7);
  EXPECT_EQ(row(2), QStringLiteral("用户取消！"));
  EXPECT_TRUE(startEnabled());
  EXPECT_FALSE(stopEnabled());
  // Rows of handsets outside the job keep 0.
  EXPECT_EQ(row(0), QStringLiteral("0"));
}

}  // namespace
}  // namespace txfile
