#pragma once
// The test page (dialog 140): the tree of handsets to test, the counter of ticked handsets,
// the four test buttons and the test list with each handset's counts.

#include <QWidget>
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
class TabDevTest;
}

namespace txfile {

class HandsetCheckTree;

class CTabDevTest final : public QWidget {
  Q_OBJECT

 public:
  explicit CTabDevTest(QWidget* parent = nullptr);
  ~CTabDevTest() override;

  // Once at start-up, with the registered handsets in list order: the tree (root and one
  // unticked child per handset) and the list (one row per handset, counts "0").
  void fill(const std::vector<uint8_t>& handsets);

  QTreeWidget* testTree() const;
  QTreeWidgetItem* rootItem() const;
  // The tree's 全选, root and count behaviour.
  HandsetCheckTree* handsetTree() const { return handsetTree_; }
  QTableWidget* testList() const;
  QCheckBox* selectAllBox() const;
  QLabel* countLabel() const;
  QPushButton* clearCountsButton() const;
  QPushButton* saveRecordButton() const;
  QPushButton* startTestButton() const;
  QPushButton* stopTestButton() const;

 private:
  std::unique_ptr<Ui::TabDevTest> ui_;
  HandsetCheckTree* handsetTree_ = nullptr;
};

}  // namespace txfile
