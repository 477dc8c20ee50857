/*
 * Builds the download page and relays between its widgets and the download engine. The constructor
 * wraps the tree, 全选 box and count label in a HandsetCheckTree and gives the progress column a
 * ProgressCellDelegate. It forwards 开始下载 and 停止下载 to DownloadControls once setControls has been
 * called. The engine's DownloadView calls find a handset's row with rowOfHandset and write its
 * progress text, tooltip or frame count.
 */
#include "app/tab_dev_download.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include "app/dialog_units.h"
#include "app/handset_check_tree.h"
#include "app/handset_views.h"
#include "app/progress_cell_delegate.h"
#include "download/download_controls.h"
#include "ui_tab_dev_download.h"

namespace txfile {
namespace {

constexpr int kProgressColumn = 1;  // "下载情况"

}  // namespace

CTabDevDownload::CTabDevDownload(QWidget* parent) : QWidget(parent), ui_(new Ui::TabDevDownload) {
  // setupUi must run first: every member below reaches its widgets through ui_.
  ui_->setupUi(this);
  applyDialogUnits(this, sansSerifDialogFont());
  // Parented to the page, so it is deleted along with it.
  handsetTree_ =
      new HandsetCheckTree(ui_->downloadTree, ui_->selectAllCheck, ui_->countLabel, this);
  // The delegate is owned by the list and draws only the progress column.
  ui_->downloadList->setItemDelegateForColumn(kProgressColumn,
                                              new ProgressCellDelegate(ui_->downloadList));
  connect(ui_->startDownloadButton, &QPushButton::clicked, this, [this] { startPressed(); });
  connect(ui_->stopDownloadButton, &QPushButton::clicked, this, [this] {
    // Before setControls, stop does nothing, and start returns in startPressed.
    if (controls_) controls_->stopPressed();
  });
}

CTabDevDownload::~CTabDevDownload() = default;

void CTabDevDownload::fill(const std::vector<uint8_t>& handsets) {
  handsetTree_->fill(handsets);
  // A job includes all seven tables unless the operator unticks some.
  for (QCheckBox* box : tableBoxes()) box->setChecked(true);
  setUpReportList(ui_->downloadList,
                  {{QStringLiteral("点菜机号"), 80}, {QStringLiteral("下载情况"), 450}});
  // One row per handset in list order, each starting at progress "0".
  for (uint8_t h : handsets)
    appendReportRow(ui_->downloadList, {handsetText(h), QStringLiteral("0")});
}

void CTabDevDownload::startPressed() {
  if (!controls_) return;
  TableBoxes tables{};
  const std::array<QCheckBox*, kTableBoxes> boxes = tableBoxes();
  // The flags follow the boxes' order in tableBoxes(), the order in which tables join a job.
  for (size_t i = 0; i < boxes.size(); ++i) tables[i] = boxes[i]->isChecked();
  controls_->startPressed(handsetTree_->tickedHandsets(), tables);
}

void CTabDevDownload::setRowText(uint8_t handset, const std::string& textUtf8) {
  setCellText(ui_->downloadList, rowOfHandset(ui_->downloadList, handset), kProgressColumn,
              QString::fromStdString(textUtf8));
}

void CTabDevDownload::setRowHint(uint8_t handset, const std::string& hintUtf8) {
  const int row = rowOfHandset(ui_->downloadList, handset);
  // A handset without a row is ignored, so a late call for an unknown handset changes nothing.
  if (row < 0) return;
  const QString hint = QString::fromStdString(hintUtf8);
  for (int c = 0; c < ui_->downloadList->columnCount(); ++c)
    if (QTableWidgetItem* item = ui_->downloadList->item(row, c)) item->setToolTip(hint);
}

void CTabDevDownload::setProgress(uint8_t handset, int framesSent, int framesTotal) {
  const int row = rowOfHandset(ui_->downloadList, handset);
  if (row < 0) return;
  // The progress is stored on the cell's item through the delegate's static setter.
  ProgressCellDelegate::setProgress(ui_->downloadList->item(row, kProgressColumn), framesSent,
                                    framesTotal);
}

void CTabDevDownload::setButtons(bool startEnabled, bool stopEnabled) {
  ui_->startDownloadButton->setEnabled(startEnabled);
  ui_->stopDownloadButton->setEnabled(stopEnabled);
}

QTableWidget* CTabDevDownload::downloadList() const {
  return ui_->downloadList;
}
QCheckBox* CTabDevDownload::selectAllBox() const {
  return ui_->selectAllCheck;
}
std::array<QCheckBox*, 7> CTabDevDownload::tableBoxes() const {
  return {ui_->dishesCheck,       ui_->categoriesCheck,    ui_->setMealsCheck,
          ui_->recommendedCheck,  ui_->returnReasonsCheck, ui_->customerRequestsCheck,
          ui_->shortMessagesCheck};
}

}  // namespace txfile
