// Every control of the windows has an accessible name (line edits and combo boxes labelled by
// their labels), and the keyboard goes through the controls in the order of the layout.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "app/login_window.h"
#include "app/tab_dev_download.h"
#include "app/txfile_dlg.h"
#include "support/test_support.h"
#include "started_window.h"

namespace txfile {
namespace {

using Page = CTxfileDlg::Page;

// Returns the name an assistive tool would read for the widget, or an empty string when Qt gives
// no accessible interface.
QString accessibleName(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface ? iface->text(QAccessible::Name) : QString();
}

// Collects the names of the widgets Qt reports as labelling this one.
QStringList labelsOf(QWidget* w) {
  QStringList labels;
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  if (!iface) return labels;
  for (const auto& relation : iface->relations(QAccessible::Label))
    labels << relation.first->text(QAccessible::Name);
  return labels;
}

class AccessibleNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg_ = txfile::testing::startMainWindow(home_.path());
    // Answers the login as accepted before any test inspects the controls.
    dlg_->onLoginAnswer(true);
  }

  txfile::testing::TempDir home_;
  std::unique_ptr<CTxfileDlg> dlg_;
};

TEST_F(AccessibleNamesTest, EveryControlHasANameAndEditsAndCombosTheirLabels) {
  QList<QWidget*> controls;
  for (QWidget* window :
       {static_cast<QWidget*>(dlg_.get()), static_cast<QWidget*>(dlg_->loginWindow())}) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
      // Not the combo boxes' drop-down lists, nor the lists' hidden corner buttons.
      if (w->window() != window || w->isHidden()) continue;
      // Header views are item views too, but they are left out, so only true lists count.
      const bool list = qobject_cast<QAbstractItemView*>(w) && !qobject_cast<QHeaderView*>(w);
      if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
          qobject_cast<QComboBox*>(w) || list)
        controls << w;
    }
  }
  // A lower bound, so that a filter matching almost nothing cannot pass the name check vacuously.
  ASSERT_GE(controls.size(), 30);
  for (QWidget* w : controls)
    EXPECT_FALSE(accessibleName(w).isEmpty())
        << w->metaObject()->className() << " " << w->objectName().toStdString();

  EXPECT_EQ(labelsOf(dlg_->loginWindow()->userEdit()), QStringList{QStringLiteral("用户名：")});
  EXPECT_EQ(labelsOf(dlg_->loginWindow()->passwordEdit()), QStringList{QStringLiteral("密码：")});
  EXPECT_EQ(labelsOf(dlg_->stationCombo()), QStringList{QStringLiteral("基站：")});
  EXPECT_EQ(labelsOf(dlg_->channelCombo()), QStringList{QStringLiteral("频道：")});
  // The edit's own name is its label's text without the trailing colon.
  EXPECT_EQ(accessibleName(dlg_->loginWindow()->passwordEdit()), QStringLiteral("密码"));
  EXPECT_EQ(accessibleName(dlg_->downloadPage()->downloadList()), QStringLiteral("下载"));
}

TEST_F(AccessibleNamesTest, TabGoesThroughTheMainWindowAndThenThroughTheShownPage) {
  dlg_->showPage(Page::kDownload);
  QStringList order;
  QWidget* w = dlg_->pageButton(Page::kDeviceState);
  w->setFocus();
  // Nineteen steps visit the eighteen controls and return to the first. This shows the chain
  // closes into a ring in layout order. The "&& w" ends the walk if the chain is cut.
  for (int i = 0; i < 19 && w; ++i) {
    order << w->objectName();
    w = w->nextInFocusChain();
    // The chain is a ring: one without a control to stop at would be walked for ever.
    for (int skipped = 0; w && (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(dlg_.get()) ||
                                !w->isEnabled() || w->window() != dlg_.get());
         ++skipped) {
      // ASSERT here returns from the whole test, so a ring with nothing focusable fails instead of
      // hanging. Widgets skipped here are those Tab would pass over: no tab focus, not visible,
      // disabled or in another window.
      ASSERT_LT(skipped, 1000) << "no control takes the focus after "
                               << order.join(", ").toStdString();
      w = w->nextInFocusChain();
    }
  }
  EXPECT_EQ(order, (QStringList{"deviceStateButton", "testButton", "downloadButton", "hideButton",
                                "stationCombo", "channelCombo", "setChannelButton", "downloadTree",
                                "selectAllCheck", "dishesCheck", "categoriesCheck", "setMealsCheck",
                                "recommendedCheck", "returnReasonsCheck", "customerRequestsCheck",
                                "shortMessagesCheck", "startDownloadButton", "downloadList",
                                "deviceStateButton"}));
}

}  // namespace
}  // namespace txfile
