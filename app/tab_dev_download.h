#pragma once
// The download page (dialog 145): the tree of handsets to load, the counter of ticked
// handsets, the table choices, start and stop, and the download list with each handset's
// progress.

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
namespace Ui {
class TabDevDownload;
}

namespace txfile {

class HandsetCheckTree;

class CTabDevDownload final : public QWidget {
  Q_OBJECT

 public:
  explicit CTabDevDownload(QWidget* parent = nullptr);
  ~CTabDevDownload() override;

  // Once at start-up, with the registered handsets in list order: the tree (root and one
  // unticked child per handset), all seven table boxes ticked, and the list (one row per
  // handset, progress "0").
  void fill(const std::vector<uint8_t>& handsets);

  QTreeWidget* downloadTree() const;
  QTreeWidgetItem* rootItem() const;
  // The tree's 全选, root and count behaviour.
  HandsetCheckTree* handsetTree() const { return handsetTree_; }
  QTableWidget* downloadList() const;
  QCheckBox* selectAllBox() const;
  QLabel* countLabel() const;
  // The table boxes 1059-1065 in the order in which their tables join a job.
  std::array<QCheckBox*, 7> tableBoxes() const;
  QPushButton* startDownloadButton() const;
  QPushButton* stopDownloadButton() const;

 private:
  std::unique_ptr<Ui::TabDevDownload> ui_;
  HandsetCheckTree* handsetTree_ = nullptr;
};

}  // namespace txfile
