#include "app/tab_dev_download.h"

#include <QCheckBox>
#include <QTableWidget>
#include <QTreeWidget>

#include "app/dialog_units.h"
#include "app/handset_check_tree.h"
#include "app/handset_views.h"
#include "ui_tab_dev_download.h"

namespace txfile {

CTabDevDownload::CTabDevDownload(QWidget* parent) : QWidget(parent), ui_(new Ui::TabDevDownload) {
  ui_->setupUi(this);
  applyDialogUnits(this, sansSerifDialogFont());
  handsetTree_ =
      new HandsetCheckTree(ui_->downloadTree, ui_->selectAllCheck, ui_->countLabel, this);
}

CTabDevDownload::~CTabDevDownload() = default;

void CTabDevDownload::fill(const std::vector<uint8_t>& handsets) {
  handsetTree_->fill(handsets);
  for (QCheckBox* box : tableBoxes()) box->setChecked(true);
  setUpReportList(ui_->downloadList,
                  {{QStringLiteral("点菜机号"), 80}, {QStringLiteral("下载情况"), 450}});
  for (uint8_t h : handsets)
    appendReportRow(ui_->downloadList, {handsetText(h), QStringLiteral("0")});
}

QTreeWidgetItem* CTabDevDownload::rootItem() const {
  return handsetTree_->root();
}
QTreeWidget* CTabDevDownload::downloadTree() const {
  return ui_->downloadTree;
}
QTableWidget* CTabDevDownload::downloadList() const {
  return ui_->downloadList;
}
QCheckBox* CTabDevDownload::selectAllBox() const {
  return ui_->selectAllCheck;
}
QLabel* CTabDevDownload::countLabel() const {
  return ui_->countLabel;
}
std::array<QCheckBox*, 7> CTabDevDownload::tableBoxes() const {
  return {ui_->dishesCheck,       ui_->categoriesCheck,    ui_->setMealsCheck,
          ui_->recommendedCheck,  ui_->returnReasonsCheck, ui_->customerRequestsCheck,
          ui_->shortMessagesCheck};
}
QPushButton* CTabDevDownload::startDownloadButton() const {
  return ui_->startDownloadButton;
}
QPushButton* CTabDevDownload::stopDownloadButton() const {
  return ui_->stopDownloadButton;
}

}  // namespace txfile
