// The windows fit their fonts: at the default size each page fills the main window's lower
// area without a horizontal scroll bar and every text fits its control; the stations' line runs
// along the bottom below the pages, its entries whole where there is room and each still naming
// its station where eight share it; a bigger window gives bigger lists while the buttons and
// the channel group stay where they are. ctest runs this program a second time with
// QT_SCALE_FACTOR=2.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTreeWidget>
#include <cstdio>

#include "app/login_window.h"
#include "app/station_line.h"
#include "app/tab_dev_download.h"
#include "app/tab_dev_list.h"
#include "app/tab_dev_test.h"
#include "app/txfile_dlg.h"
#include "named_widget.h"
#include "process_events_until.h"
#include "started_window.h"
#include "support/pseudo_terminal.h"
#include "support/test_support.h"

namespace txfile {
namespace {

using Page = CTxfileDlg::Page;

// The lists and trees of a page (not their headers, which scroll with them).
QList<QAbstractScrollArea*> listsOf(QWidget* page) {
  QList<QAbstractScrollArea*> out;
  for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>())
    if (qobject_cast<QTableWidget*>(area) || qobject_cast<QTreeWidget*>(area)) out << area;
  return out;
}

// Runs the event loop until a pass finds nothing left to do: the layouts have followed the
// last page switch or resize.
void settle() {
  QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
  const QDeadlineTimer deadline(testing::kEventLoopDeadlineMs);
  while (loop->processEvents(QEventLoop::AllEvents))
    ASSERT_FALSE(deadline.hasExpired()) << "the window never settled";
}

// Why `w`'s text does not fit it, or empty when it does.
std::string cutText(const QWidget* w) {
  QString text;
  QSize needed;
  QSize room = w->size();
  if (const auto* label = qobject_cast<const QLabel*>(w)) {
    text = label->text();
    needed = label->fontMetrics().size(0, text);
    room = label->contentsRect().size();
  } else if (const auto* box = qobject_cast<const QCheckBox*>(w)) {
    text = box->text();
    needed = box->sizeHint();
  } else if (const auto* button = qobject_cast<const QPushButton*>(w)) {
    text = button->text();
    const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    needed = button->fontMetrics().size(Qt::TextShowMnemonic, text) + 2 * QSize(frame, frame);
  }
  if (text.isEmpty() || (needed.width() <= room.width() && needed.height() <= room.height()))
    return std::string();
  char why[160];
  std::snprintf(why, sizeof why, "%s: needs %dx%d, has %dx%d", qPrintable(text), needed.width(),
                needed.height(), room.width(), room.height());
  return why;
}

class WindowFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A full handset list: the lists also show their vertical scroll bars.
    ASSERT_EQ(::mkdir((home_.path() + "TXT").c_str(), 0755), 0);
    std::string list;
    for (int h = 1; h <= 80; ++h) list += (h < 10 ? "00" : "0") + std::to_string(h) + " 1\r\n";
    txfile::testing::writeFile(home_.path() + "TXT/点菜机.txt", list);
    startWithStations(2);
  }

  // The window anew, with `count` stations on pseudo-terminals (station k on COMk).
  void startWithStations(int count) {
    dlg_.reset();
    adapters_.clear();
    std::string lines;
    for (int k = 1; k <= count; ++k) {
      lines += std::to_string(k) + "abcd" + std::to_string(k) + "\r\n";
      adapters_.push_back(std::make_unique<txfile::testing::Pty>());
      ASSERT_TRUE(adapters_.back()->ok());
      txfile::testing::pointComAt(home_.path(), k, adapters_.back()->slave());
    }
    txfile::testing::writeFile(home_.path() + "TXT/基站.txt", lines);
    dlg_ = txfile::testing::startMainWindow(home_.path());
    settle();
    ASSERT_FALSE(dlg_->ended());
  }

  // Every station's adapter is pulled out: each entry shows its longest state.
  void unplugAll() {
    StationLine* line = dlg_->stationLine();
    for (int k = 1; k <= line->entryCount(); ++k)
      txfile::testing::unplug(home_.path(), k, *adapters_[static_cast<size_t>(k - 1)]);
    ASSERT_TRUE(txfile::testing::processEventsUntil([&] {
      for (int k = 0; k < line->entryCount(); ++k)
        if (!line->entry(k)->text().contains(QStringLiteral("中断"))) return false;
      return true;
    }));
    settle();
  }

  QWidget* page(Page p) const {
    switch (p) {
      case Page::kDeviceState:
        return dlg_->deviceStatePage();
      case Page::kTest:
        return dlg_->testPage();
      case Page::kDownload:
        return dlg_->downloadPage();
    }
    return nullptr;
  }

  // Geometry of a page's and the main window's own fixed controls, by object name.
  std::map<QString, QRect> fixedControls(Page p) const {
    std::map<QString, QRect> out;
    const QList<QWidget*> own{dlg_->pageButton(Page::kDeviceState),
                              dlg_->pageButton(Page::kTest),
                              dlg_->pageButton(Page::kDownload),
                              testing::widget<QPushButton>(dlg_.get(), "hideButton"),
                              testing::widget<QPushButton>(dlg_.get(), "setChannelButton"),
                              dlg_->stationCombo(),
                              dlg_->channelCombo()};
    for (QWidget* w : own) out[w->objectName()] = w->geometry();
    if (QWidget* group = dlg_->findChild<QWidget*>(QStringLiteral("channelGroup")))
      out[group->objectName()] = group->geometry();
    for (QAbstractButton* b : page(p)->findChildren<QAbstractButton*>())
      if (b->objectName() != QLatin1String("selectAllCheck")) out[b->objectName()] = b->geometry();
    return out;
  }

  txfile::testing::TempDir home_;
  std::vector<std::unique_ptr<txfile::testing::Pty>> adapters_;
  std::unique_ptr<CTxfileDlg> dlg_;
};

constexpr Page kPages[] = {Page::kDeviceState, Page::kTest, Page::kDownload};

TEST_F(WindowFitTest, PagesFillTheLowerAreaWithoutHorizontalScrollBarsAndTextsFit) {
  for (Page p : kPages) {
    dlg_->showPage(p);
    settle();
    QWidget* shown = page(p);
    SCOPED_TRACE(shown->objectName().toStdString());
    EXPECT_EQ(shown->geometry(), dlg_->rect().marginsRemoved(dlg_->pageMargins()));
    // The page's controls reach its right and bottom edges up to the page's own margin, which
    // is never wider than its left one by more than a few dialog units.
    const QRect contents = shown->childrenRect();
    EXPECT_LE(shown->width() - 1 - contents.right(), contents.left() + 16);
    EXPECT_LE(shown->height() - 1 - contents.bottom(), contents.top() + 16);
    for (QAbstractScrollArea* area : listsOf(shown)) {
      EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << area->objectName().toStdString();
      EXPECT_TRUE(area->verticalScrollBar()->isVisible()) << area->objectName().toStdString();
    }
    for (QWidget* w : shown->findChildren<QWidget*>())
      EXPECT_EQ(cutText(w), std::string()) << w->objectName().toStdString();
  }
  for (QWidget* w : dlg_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EXPECT_EQ(cutText(w), std::string()) << w->objectName().toStdString();
  for (QWidget* w : dlg_->loginWindow()->findChildren<QWidget*>())
    EXPECT_EQ(cutText(w), std::string()) << w->objectName().toStdString();
}

TEST_F(WindowFitTest, ABiggerWindowGivesBiggerListsAndLeavesTheButtonsInPlace) {
  const QSize grow(200, 150);
  std::map<Page, std::map<QString, QRect>> fixedBefore;
  std::map<QWidget*, QSize> sizesBefore;
  const auto lists = [this](Page p) { return listsOf(page(p)); };
  for (Page p : kPages) {
    dlg_->showPage(p);
    settle();
    fixedBefore[p] = fixedControls(p);
    for (QWidget* list : lists(p)) sizesBefore[list] = list->size();
  }

  dlg_->resize(dlg_->size() + grow);
  for (Page p : kPages) {
    dlg_->showPage(p);
    settle();
    EXPECT_EQ(fixedControls(p), fixedBefore[p]);
    for (QWidget* list : lists(p)) {
      SCOPED_TRACE(list->objectName().toStdString());
      if (qobject_cast<QTreeWidget*>(list)) {  // the trees keep their width beside the lists
        EXPECT_EQ(list->size(), sizesBefore[list] + QSize(0, grow.height()));
      } else {
        EXPECT_EQ(list->size(), sizesBefore[list] + grow);
      }
    }
  }
  // The trees' 全选 and count stay below the trees.
  const QTreeWidget* tree = testing::widget<QTreeWidget>(dlg_->testPage(), "testTree");
  EXPECT_GT(dlg_->testPage()->selectAllBox()->geometry().top(), tree->geometry().bottom());
}

TEST_F(WindowFitTest, TheStationsLineRunsAlongTheBottomBelowThePagesAtTheSmallestSize) {
  QSize smallest;
  for (int count : {2, 8}) {
    if (count != 2) startWithStations(count);
    for (bool lost : {false, true}) {
      SCOPED_TRACE(std::to_string(count) + (lost ? " stations lost" : " stations served"));
      if (lost) unplugAll();
      ASSERT_EQ(dlg_->size(), dlg_->minimumSize());
      // Eight entries, whatever they say, do not make the window any bigger than two.
      if (smallest.isValid()) {
        EXPECT_EQ(dlg_->minimumSize(), smallest);
      }
      smallest = dlg_->minimumSize();

      StationLine* line = dlg_->stationLine();
      ASSERT_EQ(line->entryCount(), count);
      const QRect along = line->geometry();
      EXPECT_EQ(along.left(), 0);
      EXPECT_EQ(along.right(), dlg_->width() - 1);
      EXPECT_EQ(along.bottom(), dlg_->height() - 1);
      EXPECT_GT(along.top(), dlg_->deviceStatePage()->geometry().bottom());
      EXPECT_GT(along.top(),
                testing::widget<QWidget>(dlg_.get(), "pageGroup")->geometry().bottom());
      int right = -1;
      for (int k = 0; k < count; ++k) {
        const StationEntry* entry = line->entry(k);
        SCOPED_TRACE(entry->text().toStdString());
        const QRect g = entry->geometry();
        EXPECT_TRUE(entry->isVisible());
        EXPECT_TRUE(line->rect().contains(g));
        EXPECT_GT(g.left(), right);  // side by side, in the order of the stations
        right = g.right();
        EXPECT_GE(g.height(), entry->fontMetrics().height());
        // Two stations' entries are whole; of eight, each still names its station.
        const QString station = QStringLiteral("基站%1").arg(k + 1);
        EXPECT_TRUE(entry->shownText().startsWith(station)) << entry->shownText().toStdString();
        if (count == 2) {
          EXPECT_EQ(entry->shownText().toStdString(), entry->text().toStdString());
        }
      }
    }
  }
}

}  // namespace
}  // namespace txfile
