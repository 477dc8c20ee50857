#pragma once
// The device state page: one row per registered handset with its number, the waiter logged in
// on it and whether it is on. The core appends and updates the rows through DeviceListView, on
// the user-interface thread.

#include <QIcon>
#include <QList>
#include <QWidget>
#include <memory>

#include "protocol/device_list_view.h"

class QTableWidget;
namespace Ui {
class TabDevList;
}

namespace txfile {

class CTabDevList final : public QWidget, public DeviceListView {
  Q_OBJECT

 public:
  explicit CTabDevList(QWidget* parent = nullptr);
  ~CTabDevList() override;

  // Columns, full-row selection and grid, no rows, the image list (row image 0) and the
  // list's font "宋体" 13 pt.
  void setUpDeviceList(const QList<QIcon>& images);

  void appendHandsetRow(int index, uint8_t handset) override;
  void setHandsetState(uint8_t handset, bool on, const std::string& waiterUtf8) override;

  QTableWidget* deviceList() const;

 private:
  std::unique_ptr<Ui::TabDevList> ui_;
  QList<QIcon> images_;
};

}  // namespace txfile
