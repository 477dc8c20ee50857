#include "app/tab_dev_test.h"

#include <QTableWidget>
#include <QTreeWidget>

#include "app/dialog_units.h"
#include "app/handset_check_tree.h"
#include "app/handset_views.h"
#include "ui_tab_dev_test.h"

namespace txfile {

CTabDevTest::CTabDevTest(QWidget* parent) : QWidget(parent), ui_(new Ui::TabDevTest) {
  ui_->setupUi(this);
  applyDialogUnits(this, sansSerifDialogFont());
  handsetTree_ = new HandsetCheckTree(ui_->testTree, ui_->selectAllCheck, ui_->countLabel, this);
}

CTabDevTest::~CTabDevTest() = default;

void CTabDevTest::fill(const std::vector<uint8_t>& handsets) {
  handsetTree_->fill(handsets);
  std::vector<ReportColumn> columns;
  for (const char16_t* title : {u"点菜机号", u"发送序号", u"发送总包数", u"接收序号", u"接收总包数",
                                u"丢包数", u"丢包率"}) {
    columns.push_back({QString::fromUtf16(title), 80});
  }
  setUpReportList(ui_->testList, columns);
  for (uint8_t h : handsets) {
    appendReportRow(ui_->testList,
                    {handsetText(h), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                     QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")});
  }
}

QTreeWidgetItem* CTabDevTest::rootItem() const {
  return handsetTree_->root();
}
QTreeWidget* CTabDevTest::testTree() const {
  return ui_->testTree;
}
QTableWidget* CTabDevTest::testList() const {
  return ui_->testList;
}
QCheckBox* CTabDevTest::selectAllBox() const {
  return ui_->selectAllCheck;
}
QLabel* CTabDevTest::countLabel() const {
  return ui_->countLabel;
}
QPushButton* CTabDevTest::clearCountsButton() const {
  return ui_->clearCountsButton;
}
QPushButton* CTabDevTest::saveRecordButton() const {
  return ui_->saveRecordButton;
}
QPushButton* CTabDevTest::startTestButton() const {
  return ui_->startTestButton;
}
QPushButton* CTabDevTest::stopTestButton() const {
  return ui_->stopTestButton;
}

}  // namespace txfile
