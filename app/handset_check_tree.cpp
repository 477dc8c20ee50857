/*
 * Keeps a handset check-box tree, its select-all box and its count label consistent. User changes
 * reach itemChanged or selectAllClicked, each of which arms one single-shot timer; checkUpdateNow,
 * run when it fires, counts the ticked children and sets the root and the select-all box from that
 * count. settingStates_ marks the object's own check-state writes, so the itemChanged signals they
 * raise are not taken as clicks. fill must run first: while root_ is null every method gives up.
 */
#include "app/handset_check_tree.h"

#include <QCheckBox>
#include <QLabel>
#include <QTreeWidget>

#include "app/handset_views.h"

namespace txfile {
namespace {

void setStateBelow(QTreeWidgetItem* item, Qt::CheckState state) {
  for (int i = 0; i < item->childCount(); ++i) {
    QTreeWidgetItem* child = item->child(i);
    child->setCheckState(0, state);
    setStateBelow(child, state);
  }
}

}  // namespace

HandsetCheckTree::HandsetCheckTree(QTreeWidget* tree, QCheckBox* selectAll, QLabel* count,
                                   QObject* parent)
    : QObject(parent), tree_(tree), selectAll_(selectAll), count_(count) {
  timer_.setSingleShot(true);
  timer_.setInterval(kCheckUpdateMs);
  connect(&timer_, &QTimer::timeout, this, &HandsetCheckTree::checkUpdateNow);
  connect(tree_, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item, int) { itemChanged(item); });
  // A click on an item's text changes nothing but still asks for a count.
  connect(tree_, &QTreeWidget::itemClicked, this, [this] { armCheckUpdate(); });
  connect(selectAll_, &QCheckBox::clicked, this, &HandsetCheckTree::selectAllClicked);
}

void HandsetCheckTree::fill(const std::vector<uint8_t>& handsets) {
  // Building the tree sets check states on new items, which raises itemChanged; the flag keeps
  // those from arming a check update.
  settingStates_ = true;
  root_ = fillHandsetTree(tree_, handsets);
  settingStates_ = false;
}

void HandsetCheckTree::itemChanged(QTreeWidgetItem* item) {
  if (settingStates_ || !root_) return;
  if (item == root_) {
    // The root's box has already changed: its children follow its new state.
    settingStates_ = true;
    // A partially checked root counts as unchecked, so all its children end up unticked.
    const Qt::CheckState state = root_->checkState(0) == Qt::Checked ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < root_->childCount(); ++i) root_->child(i)->setCheckState(0, state);
    settingStates_ = false;
  }
  armCheckUpdate();
}

void HandsetCheckTree::selectAllClicked(bool checked) {
  if (!root_) return;
  settingStates_ = true;
  // setStateBelow recurses, so 全选 reaches every level below the root, while the root's own box
  // reaches only its direct children.
  setStateBelow(root_, checked ? Qt::Checked : Qt::Unchecked);
  settingStates_ = false;
  armCheckUpdate();
}

void HandsetCheckTree::armCheckUpdate() {
  // A running timer is not restarted, so the update comes 100 ms after the first change of a
  // burst, not after the last.
  if (!timer_.isActive()) timer_.start();
}

void HandsetCheckTree::checkUpdateNow() {
  timer_.stop();
  if (!root_) return;
  int ticked = 0;
  for (int i = 0; i < root_->childCount(); ++i)
    if (root_->child(i)->checkState(0) == Qt::Checked) ++ticked;
  // With no children the root and 全选 keep their states; the count then shows 0.
  if (root_->childCount() >= 1) {
    const bool all = ticked == root_->childCount();
    settingStates_ = true;
    root_->setCheckState(0, all ? Qt::Checked : Qt::Unchecked);
    settingStates_ = false;
    // setChecked raises no clicked signal, so this does not re-enter selectAllClicked.
    selectAll_->setChecked(all);
  }
  count_->setText(QString::number(ticked));
  emit countUpdated(ticked);
}

std::vector<uint8_t> HandsetCheckTree::tickedHandsets() const {
  std::vector<uint8_t> out;
  if (!root_) return out;
  for (int i = 0; i < root_->childCount(); ++i) {
    const QTreeWidgetItem* child = root_->child(i);
    if (child->checkState(0) == Qt::Checked)
      out.push_back(static_cast<uint8_t>(decimalPrefix(child->text(0))));
  }
  return out;
}

bool HandsetCheckTree::setTicked(int handset, bool ticked) {
  if (!root_) return false;
  for (int i = 0; i < root_->childCount(); ++i) {
    QTreeWidgetItem* child = root_->child(i);
    // Children match by the number their text reads as, e.g. "007" matches handset 7; the first
    // match wins.
    if (decimalPrefix(child->text(0)) != handset) continue;
    child->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    armCheckUpdate();  // also when the box already showed this state, as a click would
    return true;
  }
  return false;
}

}  // namespace txfile
