/*
 * Fills the device state page. setUpDeviceList keeps the icon list and lays out three columns.
 * Each appended handset row starts with no waiter, "关机" and the first icon. setHandsetState finds
 * rows by the number at the front of column 0.
 */
#include "app/tab_dev_list.h"

#include <QTableWidget>

#include "app/dialog_units.h"
#include "app/handset_views.h"
#include "ui_tab_dev_list.h"

namespace txfile {

CTabDevList::CTabDevList(QWidget* parent) : QWidget(parent), ui_(new Ui::TabDevList) {
  ui_->setupUi(this);
  applyDialogUnits(this, sansSerifDialogFont());
  ui_->pictureLabel->setPixmap(resourceBitmap(144));
}

CTabDevList::~CTabDevList() = default;

QTableWidget* CTabDevList::deviceList() const {
  return ui_->deviceList;
}

void CTabDevList::setUpDeviceList(const QList<QIcon>& images) {
  images_ = images;
  setUpReportList(ui_->deviceList, {{QStringLiteral("点菜机号"), 150},
                                    {QStringLiteral("服务员"), 200},
                                    {QStringLiteral("状态"), 100}});
  ui_->deviceList->setIconSize(QSize(16, 16));
  ui_->deviceList->setFont(songtiFont(13));
}

void CTabDevList::appendHandsetRow(int /*index*/, uint8_t handset) {
  // Rows are appended in registration order, so the new row's index is the handset's index.
  appendReportRow(ui_->deviceList, {handsetText(handset), QString(), QStringLiteral("关机")},
                  images_.isEmpty() ? QIcon() : images_.front());
}

void CTabDevList::setHandsetState(uint8_t handset, bool on, const std::string& waiterUtf8) {
  QTableWidget* list = ui_->deviceList;
  for (int row = 0; row < list->rowCount(); ++row) {
    // Every row whose number matches is updated; the loop does not stop at the first.
    if (decimalPrefix(cellText(list, row, 0)) != handset) continue;
    // When the handset is off, the waiter cell is set to a single space.
    setCellText(list, row, 1, on ? QString::fromStdString(waiterUtf8) : QStringLiteral(" "));
    setCellText(list, row, 2, on ? QStringLiteral("开机") : QStringLiteral("关机"));
  }
}

}  // namespace txfile
