#pragma once
// The handset tree of the test and download pages: the root "无线点菜机" with one checkable
// child per registered handset ("%03d"), the 全选 box and the "共：n 个" count.
//
// The root's box ticks or unticks every child; 全选 gives every item below the root its own
// new state. A tick changes the box only after the click has been handled, so the count is
// taken later: any change arms one 100 ms check update (a burst of changes arms it once),
// which counts the ticked children, ticks the root and 全选 exactly when every child is
// ticked (with at least one child), and shows the count. Changes made by the program (the
// operator script, accessibility) count as clicks.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <vector>

class QCheckBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace txfile {

class HandsetCheckTree final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kCheckUpdateMs = 100;

  // The widgets belong to the page and must outlive this object.
  HandsetCheckTree(QTreeWidget* tree, QCheckBox* selectAll, QLabel* count, QObject* parent);

  // Once at start-up, with the registered handsets in list order: the root and one unticked
  // child per handset; the count label keeps its text until the first check update.
  void fill(const std::vector<uint8_t>& handsets);

  // The ticked children in tree order, each read as a decimal number (as a byte).
  std::vector<uint8_t> tickedHandsets() const;
  // Ticks or unticks the child that shows `handset`, as a click on its box would; false when
  // there is none.
  bool setTicked(int handset, bool ticked);

  bool checkUpdatePending() const { return timer_.isActive(); }
  // The check update at once (tests); a pending one is cancelled.
  void checkUpdateNow();

 signals:
  // After each check update, with the number of ticked children.
  void countUpdated(int count);

 private:
  void itemChanged(QTreeWidgetItem* item);
  void selectAllClicked(bool checked);
  void armCheckUpdate();

  QTreeWidget* tree_;
  QCheckBox* selectAll_;
  QLabel* count_;
  QTreeWidgetItem* root_ = nullptr;
  QTimer timer_;
  bool settingStates_ = false;  // our own changes are not clicks
};

}  // namespace txfile
