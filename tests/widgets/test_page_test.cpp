// The test page offscreen with the real test engine behind it: the tree and its count, the
// four buttons and the test list, and the record saved from it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <filesystem>

#include "app/handset_check_tree.h"
#include "app/handset_views.h"
#include "app/qt_translations.h"
#include "app/record_save_dialog.h"
#include "app/tab_dev_test.h"
#include "named_widget.h"
#include "radiotest/test_engine.h"
#include "support/biff8_reader.h"
#include "support/fakes.h"
#include "support/test_support.h"

namespace txfile {
namespace {

// Each test starts from three handsets loaded into the table, the engine's list and the page's
// tree filled from them, and the page attached to the engine and the recording boxes; the boxes
// record texts instead of showing anything.
class TestPageTest : public ::testing::Test {
 protected:
  TestPageTest() {
    // Only 001 and 002 get a check call below; 003 stays unheard, which is why the first test's
    // start leaves row 2 at zero.
    handsets.loadListText("001 1\n002 1\n003 2\n", {});
    handsets.check(1, 0, {0xA0, 0, 0, 1});
    handsets.check(2, 0, {0xA0, 0, 0, 2});
    engine.fillList();
    page.fill(handsets.numbersInListOrder());
    page.attach(engine, boxes);
  }
  QTreeWidgetItem* root() {
    return testing::widget<QTreeWidget>(&page, "testTree")->topLevelItem(0);
  }
  QPushButton* button(const char* name) { return testing::widget<QPushButton>(&page, name); }
  QPushButton* startButton() { return button("startTestButton"); }
  QPushButton* stopButton() { return button("stopTestButton"); }
  QPushButton* clearCountsButton() { return button("clearCountsButton"); }
  QPushButton* saveRecordButton() { return button("saveRecordButton"); }
  QLabel* countLabel() { return testing::widget<QLabel>(&page, "countLabel"); }
  QString cell(int row, int column) { return cellText(page.testList(), row, column); }
  QStringList row(int r) {
    QStringList texts;
    // Seven cells, matching the column count the first test asserts.
    for (int c = 0; c < 7; ++c) texts << cell(r, c);
    return texts;
  }

  HandsetTable handsets;
  testing::RecordingSender sender;
  ReplySequence sequence;
  testing::FakeTimers timers;
  testing::RecordingBoxes boxes;
  // Declared after its five parts: members are built in declaration order, so each reference
  // handed to the engine already names a built object.
  TestEngine engine{TestEngine::Parts{handsets, sender, sequence, timers, boxes}};
  // Declared last, so it is destroyed first, before the engine it is attached to.
  CTabDevTest page;
};

TEST_F(TestPageTest, TreeCountButtonsAndList) {
  ASSERT_EQ(root()->childCount(), 3);
  EXPECT_EQ(page.testList()->columnCount(), 7);
  EXPECT_EQ(page.testList()->horizontalHeaderItem(6)->text(), QStringLiteral("丢包率"));
  EXPECT_EQ(page.testList()->columnWidth(3), 80);
  EXPECT_EQ(row(2), (QStringList{"003", "0", "0", "0", "0", "0", "0"}));

  startButton()->click();
  // With nothing ticked, start only shows this box; no frame is sent.
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"请选择要测试的设备！"});

  // 003 is ticked but has not been heard from: left out.
  page.handsetTree()->setTicked(1, true);
  page.handsetTree()->setTicked(3, true);
  // Ticking only schedules the tree's update; checkUpdateNow runs it at once, so the count label
  // can be read without running the event loop.
  EXPECT_TRUE(page.handsetTree()->checkUpdatePending());
  page.handsetTree()->checkUpdateNow();
  EXPECT_EQ(countLabel()->text(), QStringLiteral("2"));

  startButton()->click();
  EXPECT_FALSE(startButton()->isEnabled());
  ASSERT_EQ(sender.sent.size(), 1u);
  // One frame sent, and 001's row already counts it in columns 1 and 2.
  EXPECT_EQ(row(0), (QStringList{"001", "1", "1", "0", "0", "0", "0"}));
  engine.testConfirmed(1, 1);
  // Worked numbers: a confirmation moves the columns to 2,2,1,1 and the last column from plain 0
  // to two-decimal text; one round expiry then gives 3,3,1,1,1 and 50.00.
  EXPECT_EQ(row(0), (QStringList{"001", "2", "2", "1", "1", "0", "0.00"}));
  engine.roundTimerExpired();
  EXPECT_EQ(row(0), (QStringList{"001", "3", "3", "1", "1", "1", "50.00"}));
  EXPECT_EQ(row(2), (QStringList{"003", "0", "0", "0", "0", "0", "0"}));

  // 计数清零 stops and zeroes; 开始测试 comes back only with 停止测试.
  clearCountsButton()->click();
  EXPECT_FALSE(engine.running());
  EXPECT_EQ(row(0), (QStringList{"001", "0", "0", "0", "0", "0", "0"}));
  EXPECT_FALSE(startButton()->isEnabled());
  stopButton()->click();
  EXPECT_TRUE(startButton()->isEnabled());

  // A 21-byte link test message, all zero but its first byte; one tick must then show its counter
  // in the page's tooltip.
  std::vector<uint8_t> linkTest(21, 0);
  linkTest[0] = 0xD6;
  engine.linkTest(linkTest);
  engine.linkTestTick();
  EXPECT_TRUE(page.toolTip().contains(QStringLiteral("基站链路测试计时：1")))
      << page.toolTip().toStdString();
}

TEST_F(TestPageTest, RecordIsSavedAsTheListShowsIt) {
  page.handsetTree()->setTicked(2, true);
  page.handsetTree()->checkUpdateNow();
  startButton()->click();
  engine.testConfirmed(1, 2);

  testing::TempDir dir;
  // The folder 新 is never created by the test, so the save itself must make it before the workbook
  // can be read back.
  const std::string xls = dir.path() + "新/记录.xls";
  // Empty file type: the .xls extension picks the format.
  page.saveRecordAs(QString::fromStdString(xls), QString());
  ASSERT_EQ(boxes.texts(), std::vector<std::string>{"导出文件保存于" + xls + "!"});
  const testing::Biff8ReadResult read = testing::readBiff8Workbook(testing::readFile(xls));
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.record.sheetName, "点菜机测试结果");
  ASSERT_EQ(read.record.rows.size(), 3u);
  // The file must hold exactly the text each list cell shows, row by row, so changing a cell's
  // formatting changes the record too.
  for (int r = 0; r < 3; ++r) {
    std::vector<std::string> shown;
    for (const QString& text : row(r)) shown.push_back(text.toStdString());
    EXPECT_EQ(read.record.rows[static_cast<size_t>(r)], shown);
  }

  // A name without its own extension takes the file type's format and extension; a typed
  // extension decides over the file type.
  const std::string name = dir.path() + "记录";
  page.saveRecordAs(QString::fromStdString(name), QStringLiteral("CSV (*.csv)"));
  // CSV starts with the UTF-8 byte order mark.
  EXPECT_EQ(testing::readFile(name + ".csv").substr(0, 3), "\xEF\xBB\xBF");
  page.saveRecordAs(QString::fromStdString(name + ".XLSX"), QString());
  // An .xlsx file is a zip archive, whose data starts with PK; the upper-case extension still
  // picks the format over the empty type.
  EXPECT_EQ(testing::readFile(name + ".XLSX").substr(0, 2), "PK");
  EXPECT_EQ(boxes.texts().back(), "导出文件保存于" + name + ".XLSX!");
}

// The name typed in the save dialog is completed before the dialog closes, so that Qt asks
// about replacing the file that will be written; typing leaves the focus in the name field.
TEST(RecordSaveDialogTest, CompletesTheTypedNameAsTheRecordWillBeWritten) {
  testing::TempDir dir;
  const QString folder = QString::fromStdString(dir.path());
  struct Case {
    std::string_view fileType;
    QString typed;
    QString written;
    RecordFormat format;
  } cases[] = {
      {kXlsFileType, QStringLiteral("记录"), QStringLiteral("记录.xls"), RecordFormat::kXls},
      {kXlsFileType, QStringLiteral("记录.csv"), QStringLiteral("记录.csv"), RecordFormat::kCsv},
      {kCsvFileType, QStringLiteral("记录.txt"), QStringLiteral("记录.txt.csv"),
       RecordFormat::kCsv},
  };
  // Worked cases: 记录 under the xls type gains .xls; 记录.csv keeps its own extension and format;
  // 记录.txt under the csv type is not a record extension, so .csv is appended.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    RecordSaveDialog dialog(nullptr, QStringLiteral("20240305070809.xls"));
    dialog.setDirectory(folder);
    dialog.selectNameFilter(QString::fromUtf8(c.fileType.data(), c.fileType.size()));
    dialog.show();
    // Offscreen, the dialog must be the active window for setFocus to give the name field focus.
    QApplication::setActiveWindow(&dialog);
    QLineEdit* name = nullptr;
    // The last visible line edit found is taken as the name field.
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
      if (edit->isVisible()) name = edit;
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->setText(c.typed);
    ASSERT_TRUE(name->hasFocus());
    // accept() completes the name before closing, so selectedFiles below already holds the
    // completed path.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const std::string written = (folder + c.written).toStdString();
    EXPECT_EQ(dialog.selectedFiles().join(QLatin1Char('|')).toStdString(), written);
    EXPECT_EQ(dialog.chosenFile(), (RecordFile{written, c.format}));
  }
}

// Qt's own texts in the dialog read Chinese, as the program's do, where Debian's
// qt6-translations-l10n is installed.
TEST(RecordSaveDialogTest, ReadsChineseWithQtsTranslations) {
  // The translation file's path; without it installed the test is skipped rather than failed.
  const QString file = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QLatin1Char('/') +
                       QLatin1String(kQtTranslationName) + QStringLiteral(".qm");
  if (!QFileInfo::exists(file)) GTEST_SKIP() << file.toStdString() << " is not installed";
  ASSERT_TRUE(installQtTranslations(*QCoreApplication::instance()));
  RecordSaveDialog dialog(nullptr, QStringLiteral("20240305070809.xls"));
  QStringList texts;
  for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>()) texts << b->text();
  for (QLabel* l : dialog.findChildren<QLabel*>()) texts << l->text();
  for (const char* text : {"保存(&S)", "取消", "文件名称(&N)：", "文件类型："})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
  // The OK of the program's message boxes too.
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text().toStdString(), "确定");
}

// No handsets at all: clicking save must return without opening a modal dialog, which nothing here
// would close, and without showing a box.
TEST(TestPageEmpty, NothingToSaveShowsNoDialogAndNoBox) {
  HandsetTable none;
  testing::RecordingSender sender;
  ReplySequence sequence;
  testing::FakeTimers timers;
  testing::RecordingBoxes boxes;
  TestEngine engine{TestEngine::Parts{none, sender, sequence, timers, boxes}};
  engine.fillList();
  CTabDevTest page;
  page.fill({});
  page.attach(engine, boxes);
  testing::widget<QPushButton>(&page, "saveRecordButton")->click();  // a dialog would wait for ever
  EXPECT_TRUE(boxes.texts().empty());
}

}  // namespace
}  // namespace txfile
