#pragma once
// The test page: the tree of handsets to test, the counter of ticked handsets, the four test
// buttons and the test list with each handset's counts. The test engine decides and fills the
// list; the page turns clicks into its calls and saves the record through the save dialog.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "radiotest/test_page_view.h"

class QCheckBox;
class QTableWidget;
namespace Ui {
class TabDevTest;
}

namespace txfile {

class HandsetCheckTree;
class MessageBoxes;
class TestEngine;

class CTabDevTest final : public QWidget, public TestPageView {
  Q_OBJECT

 public:
  explicit CTabDevTest(QWidget* parent = nullptr);
  ~CTabDevTest() override;

  // Once at start-up, with the registered handsets in list order: the tree (root and one
  // unticked child per handset) and the list (one row per handset, counts "0").
  void fill(const std::vector<uint8_t>& handsets);
  // The engine behind the buttons and the boxes of the export; both must outlive the page.
  // The page becomes the engine's view.
  void attach(TestEngine& engine, MessageBoxes& boxes);

  // 保存记录: nothing when the list is empty; otherwise the operator script's answer or the
  // save dialog "导出", then the export.
  void saveRecord();
  // The export for the path typed and the file type chosen (empty: the dialog's default,
  // .xls), to the file recordFileFor() makes of them; its outcome is shown as a box.
  void saveRecordAs(const QString& path, const QString& fileType);

  void setTestCell(int row, int column, const std::string& text) override;
  void setStartEnabled(bool enabled) override;
  void showLinkTestInfo(const std::string& text) override;

  // The tree's 全选, root and count behaviour.
  HandsetCheckTree* handsetTree() const { return handsetTree_; }
  QTableWidget* testList() const;
  QCheckBox* selectAllBox() const;

 private:
  std::unique_ptr<Ui::TabDevTest> ui_;
  HandsetCheckTree* handsetTree_ = nullptr;
  TestEngine* engine_ = nullptr;
  MessageBoxes* boxes_ = nullptr;
};

}  // namespace txfile
