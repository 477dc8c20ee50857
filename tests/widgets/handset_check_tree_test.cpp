// The handset tree shared by the test and download pages: the root's box, 全选 and the
// check update that counts, offscreen.

#include "app/handset_check_tree.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTreeWidget>
#include <QWidget>

#include "process_events_until.h"

namespace txfile {
namespace {

class HandsetCheckTreeTest : public ::testing::Test {
 protected:
  HandsetCheckTreeTest()
      : treeWidget_(new QTreeWidget(&page_)),
        all_(new QCheckBox(QStringLiteral("全选"), &page_)),
        count_(new QLabel(QStringLiteral("0"), &page_)),
        tree_(treeWidget_, all_, count_, &page_) {}

  QTreeWidgetItem* root() { return treeWidget_->topLevelItem(0); }
  QTreeWidgetItem* child(int i) { return root()->child(i); }
  Qt::CheckState rootState() { return root()->checkState(0); }

  QWidget page_;
  QTreeWidget* treeWidget_;
  QCheckBox* all_;
  QLabel* count_;
  HandsetCheckTree tree_;
};

TEST_F(HandsetCheckTreeTest, RootTicksEveryChildAndTheCountFollowsAtTheCheckUpdate) {
  tree_.fill({5, 12, 7});
  ASSERT_EQ(root()->text(0), QStringLiteral("无线点菜机"));
  ASSERT_EQ(root()->childCount(), 3);
  EXPECT_EQ(child(0)->text(0), QStringLiteral("005"));
  EXPECT_FALSE(tree_.checkUpdatePending());

  root()->setCheckState(0, Qt::Checked);  // a click on the root's box
  for (int i = 0; i < 3; ++i) EXPECT_EQ(child(i)->checkState(0), Qt::Checked);
  EXPECT_TRUE(tree_.checkUpdatePending());
  EXPECT_EQ(count_->text(), QStringLiteral("0"));  // counted only at the check update

  tree_.checkUpdateNow();
  EXPECT_EQ(count_->text(), QStringLiteral("3"));
  EXPECT_TRUE(all_->isChecked());
  EXPECT_EQ(tree_.tickedHandsets(), (std::vector<uint8_t>{5, 12, 7}));

  // Unticking one handset unticks the root and 全选 at the next update, and leaves the others.
  child(1)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(rootState(), Qt::Checked);
  tree_.checkUpdateNow();
  EXPECT_EQ(rootState(), Qt::Unchecked);
  EXPECT_FALSE(all_->isChecked());
  EXPECT_EQ(count_->text(), QStringLiteral("2"));
  EXPECT_EQ(tree_.tickedHandsets(), (std::vector<uint8_t>{5, 7}));

  // Unticking the root unticks every child.
  root()->setCheckState(0, Qt::Checked);
  root()->setCheckState(0, Qt::Unchecked);
  tree_.checkUpdateNow();
  EXPECT_TRUE(tree_.tickedHandsets().empty());
  EXPECT_EQ(count_->text(), QStringLiteral("0"));
}

TEST_F(HandsetCheckTreeTest, SelectAllAndABurstOfClicksArmOneUpdate) {
  tree_.fill({1, 2});
  std::vector<int> updates;
  QObject::connect(&tree_, &HandsetCheckTree::countUpdated, [&](int n) { updates.push_back(n); });
  all_->click();
  ASSERT_TRUE(tree_.setTicked(2, false));
  EXPECT_FALSE(tree_.setTicked(3, true));
  // One 100 ms timer for the whole burst; the count is the state after the last change.
  ASSERT_TRUE(testing::processEventsUntil([&] { return !tree_.checkUpdatePending(); }))
      << "the update timer never fired";
  EXPECT_EQ(updates, std::vector<int>{1});
  EXPECT_EQ(count_->text(), QStringLiteral("1"));
  EXPECT_FALSE(all_->isChecked());
  EXPECT_EQ(rootState(), Qt::Unchecked);

  all_->click();  // ticked again: every handset
  tree_.checkUpdateNow();
  EXPECT_EQ(tree_.tickedHandsets(), (std::vector<uint8_t>{1, 2}));
  EXPECT_TRUE(all_->isChecked());
}

TEST_F(HandsetCheckTreeTest, WithoutHandsetsTheCountStaysZero) {
  tree_.fill({});
  all_->click();
  tree_.checkUpdateNow();
  EXPECT_EQ(count_->text(), QStringLiteral("0"));
  EXPECT_TRUE(tree_.tickedHandsets().empty());
}

}  // namespace
}  // namespace txfile
