/*
 * Connects the test page's widgets to the test engine. The buttons call the engine only after
 * attach, which also makes the page the engine's view so it can fill cells and enable start. fill
 * builds the tree and a seven-column list of zeros. Saving takes the operator script's answer, or
 * else the "导出" dialog's path and type, and passes either to saveRecordAs, which exports the
 * engine's record and shows the outcome.
 */
#include "app/tab_dev_test.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <optional>

#include "app/dialog_units.h"
#include "app/handset_check_tree.h"
#include "app/handset_views.h"
#include "app/operator_script.h"
#include "app/record_save_dialog.h"
#include "common/message_boxes.h"
#include "common/wall_clock.h"
#include "radiotest/record_export.h"
#include "radiotest/test_engine.h"
#include "ui_tab_dev_test.h"

namespace txfile {

CTabDevTest::CTabDevTest(QWidget* parent) : QWidget(parent), ui_(new Ui::TabDevTest) {
  ui_->setupUi(this);
  applyDialogUnits(this, sansSerifDialogFont());
  handsetTree_ = new HandsetCheckTree(ui_->testTree, ui_->selectAllCheck, ui_->countLabel, this);
  // Each button lambda checks engine_, so clicks before attach do nothing.
  connect(ui_->clearCountsButton, &QPushButton::clicked, this, [this] {
    if (engine_) engine_->clearCounts();
  });
  connect(ui_->saveRecordButton, &QPushButton::clicked, this, &CTabDevTest::saveRecord);
  connect(ui_->startTestButton, &QPushButton::clicked, this, [this] {
    if (engine_) engine_->startTest(handsetTree_->tickedHandsets());
  });
  connect(ui_->stopTestButton, &QPushButton::clicked, this, [this] {
    if (engine_) engine_->stopTestButton();
  });
}

CTabDevTest::~CTabDevTest() = default;

void CTabDevTest::fill(const std::vector<uint8_t>& handsets) {
  handsetTree_->fill(handsets);
  std::vector<ReportColumn> columns;
  for (const char16_t* title : {u"点菜机号", u"发送序号", u"发送总包数", u"接收序号", u"接收总包数",
                                u"丢包数", u"丢包率"}) {
    // Seven columns, each 80 pixels wide.
    columns.push_back({QString::fromUtf16(title), 80});
  }
  setUpReportList(ui_->testList, columns);
  for (uint8_t h : handsets) {
    appendReportRow(ui_->testList,
                    {handsetText(h), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                     QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")});
  }
}

void CTabDevTest::attach(TestEngine& engine, MessageBoxes& boxes) {
  engine_ = &engine;
  boxes_ = &boxes;
  // From here on the engine writes the list cells and the start button's state through this page.
  engine.setView(this);
}

void CTabDevTest::saveRecord() {
  // With no rows, neither the script's answer nor the dialog is used.
  if (!engine_ || engine_->rows().empty()) return;
  // A pending script answer replaces the dialog entirely.
  if (std::optional<SaveAnswer> answer = takeSaveAnswer()) {
    saveRecordAs(answer->path, answer->fileType);
    return;
  }
  RecordSaveDialog dialog(
      this, QString::fromStdString(proposedRecordFileName(SystemWallClock().localNow())));
  // The dialog runs its own loop, and the test goes on meanwhile: the rows are taken after it.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // The raw path and filter are passed on; saveRecordAs completes them with recordFileFor, as the
  // dialog's chosenFile does.
  saveRecordAs(dialog.selectedFiles().constFirst(), dialog.selectedNameFilter());
}

void CTabDevTest::saveRecordAs(const QString& path, const QString& fileType) {
  if (!engine_) return;
  // Turns the chosen type and typed path into the final path and format: an empty type gives .xls.
  const RecordFile file = recordFileFor(fileType.toStdString(), path.toStdString());
  const ExportOutcome outcome = exportTestRecord(engine_->record(), file.path, file.format);
  // A kNothing outcome shows no box, and without boxes_ none is shown at all.
  if (outcome.kind != ExportOutcome::Kind::kNothing && boxes_) boxes_->show(outcome.text);
}

void CTabDevTest::setTestCell(int row, int column, const std::string& text) {
  setCellText(ui_->testList, row, column, QString::fromStdString(text));
}

void CTabDevTest::setStartEnabled(bool enabled) {
  ui_->startTestButton->setEnabled(enabled);
}

void CTabDevTest::showLinkTestInfo(const std::string& text) {
  // The link test text becomes the whole page's tooltip.
  setToolTip(QString::fromStdString(text));
}

QTableWidget* CTabDevTest::testList() const {
  return ui_->testList;
}
QCheckBox* CTabDevTest::selectAllBox() const {
  return ui_->selectAllCheck;
}

}  // namespace txfile
