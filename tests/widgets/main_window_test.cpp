// The main window after start-up, the login lock, page switching, the tray, the login
// answer with its refusal line, and how the program ends: a person is asked first, a signal or
// the scripted operator ends it at once; offscreen.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTreeWidget>
#include <csignal>
#include <stdexcept>

#include "app/login_window.h"
#include "app/operator_script.h"
#include "app/tab_dev_download.h"
#include "app/tab_dev_list.h"
#include "app/tab_dev_test.h"
#include "app/txfile_dlg.h"
#include "box_on_screen.h"
#include "common/event_log.h"
#include "gateway/gateway.h"
#include "host/window_socket.h"
#include "named_widget.h"
#include "process_events_until.h"
#include "started_window.h"
#include "support/test_support.h"
#include "widget_input.h"

namespace txfile {
namespace {

using Page = CTxfileDlg::Page;
using testing::click;
using testing::key;

// Counts the events of one type that reach a widget.
class EventCounter : public QObject {
 public:
  // Installs itself as an event filter on w. count must outlive this object, because every
  // matching event writes through it.
  EventCounter(QWidget* w, QEvent::Type type, int* count) : type_(type), count_(count) {
    w->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++*count_;
    // Returning false lets every event reach the widget, so counting never changes what the window
    // does.
    return false;
  }

 private:
  QEvent::Type type_;
  int* count_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  // The host socket is bound before any window starts, so the start-up announcement has somewhere
  // to arrive. A failed bind stops the test here.
  void SetUp() override { ASSERT_TRUE(host_.bind(hostHandle())); }

  static uint64_t hostHandle() { return testing::testHostHandle(); }

  // Start-up as the program runs it, in a fresh program directory.
  std::unique_ptr<CTxfileDlg> startWindow() {
    // startMainWindow runs start-up in home_, as the program does. settleAfterShow then runs
    // before the test looks at the shown window.
    auto dlg = testing::startMainWindow(home_.path());
    dlg->settleAfterShow();
    return dlg;
  }

  static QStringList columnTitles(const QTableWidget* list) {
    QStringList titles;
    // Expects every column to have a header item.
    for (int c = 0; c < list->columnCount(); ++c) titles << list->horizontalHeaderItem(c)->text();
    return titles;
  }

  static QTreeWidgetItem* treeRoot(const QWidget* page, const char* tree) {
    return testing::widget<QTreeWidget>(page, tree)->topLevelItem(0);
  }

  static QSystemTrayIcon* tray(const CTxfileDlg& dlg) {
    QSystemTrayIcon* icon = dlg.findChild<QSystemTrayIcon*>();
    // A missing icon throws, and gtest reports the exception as a failure of the test instead of
    // dereferencing a null pointer.
    if (!icon) throw std::runtime_error("the main window has no tray icon");
    return icon;
  }

  static QStringList children(const QTreeWidgetItem* root) {
    QStringList texts;
    for (int i = 0; i < root->childCount(); ++i) texts << root->child(i)->text(0);
    return texts;
  }

  static QStringList column0(const QTableWidget* list) {
    QStringList texts;
    // Expects every row to have an item in column 0.
    for (int r = 0; r < list->rowCount(); ++r) texts << list->item(r, 0)->text();
    return texts;
  }

  // A fresh program directory for each test. Names such as TXT are appended straight to path(), so
  // path() carries its trailing separator.
  txfile::testing::TempDir home_;
  WindowSocket host_;
};

TEST_F(MainWindowTest, StartUpAnnouncesShowsLoginLocksAndLaysOutThePages) {
  auto dlg = startWindow();

  // Start-up's first message to the host window; its lParam carries this process's id.
  auto announcement = host_.receive();
  ASSERT_TRUE(announcement.has_value());
  EXPECT_EQ(announcement->message, 0x500u);
  EXPECT_EQ(announcement->lParam, static_cast<int64_t>(::getpid()));
  struct stat st;
  // Start-up creates the TXT folder when the program directory lacks it.
  EXPECT_EQ(::stat((home_.path() + "TXT").c_str(), &st), 0);

  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("无线点餐机管理程序"));
  // The window starts locked behind the login window, whose two fields start empty and whose
  // password is masked.
  EXPECT_TRUE(dlg->locked());
  ASSERT_NE(dlg->loginWindow(), nullptr);
  EXPECT_TRUE(dlg->loginWindow()->isVisible());
  EXPECT_EQ(dlg->loginWindow()->windowTitle(), QStringLiteral("登录"));
  EXPECT_TRUE(dlg->loginWindow()->userEdit()->text().isEmpty());
  EXPECT_TRUE(dlg->loginWindow()->passwordEdit()->text().isEmpty());
  EXPECT_EQ(dlg->loginWindow()->passwordEdit()->echoMode(), QLineEdit::Password);

  QComboBox* channels = dlg->channelCombo();
  // Eight channels named 0 to 7, with the first selected. The station combo starts with nothing
  // selected.
  ASSERT_EQ(channels->count(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(channels->itemText(i), QString::number(i));
  EXPECT_EQ(channels->currentIndex(), 0);
  EXPECT_EQ(dlg->stationCombo()->currentIndex(), -1);

  EXPECT_EQ(dlg->currentPage(), Page::kDeviceState);
  EXPECT_TRUE(dlg->deviceStatePage()->isVisible());
  EXPECT_FALSE(dlg->testPage()->isVisible());
  EXPECT_FALSE(dlg->downloadPage()->isVisible());
  // Each page fills the window minus its page margins, and the test page has the same geometry as
  // the device-state page.
  EXPECT_EQ(dlg->deviceStatePage()->geometry(), dlg->rect().marginsRemoved(dlg->pageMargins()));
  EXPECT_EQ(dlg->testPage()->geometry(), dlg->deviceStatePage()->geometry());

  EXPECT_EQ(columnTitles(dlg->deviceStatePage()->deviceList()),
            (QStringList{"点菜机号", "服务员", "状态"}));
  EXPECT_EQ(columnTitles(dlg->testPage()->testList()),
            (QStringList{"点菜机号", "发送序号", "发送总包数", "接收序号", "接收总包数", "丢包数",
                         "丢包率"}));
  EXPECT_EQ(columnTitles(dlg->downloadPage()->downloadList()),
            (QStringList{"点菜机号", "下载情况"}));
  EXPECT_EQ(treeRoot(dlg->testPage(), "testTree")->text(0), QStringLiteral("无线点菜机"));
  EXPECT_EQ(treeRoot(dlg->downloadPage(), "downloadTree")->text(0), QStringLiteral("无线点菜机"));
  for (QCheckBox* box : dlg->downloadPage()->tableBoxes())
    EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
  // The stop button starts disabled because no job is running.
  EXPECT_FALSE(
      testing::widget<QPushButton>(dlg->downloadPage(), "stopDownloadButton")->isEnabled());
  EXPECT_EQ(testing::widget<QLabel>(dlg->testPage(), "countLabel")->text(), QStringLiteral("0"));
}

TEST_F(MainWindowTest, HandsetListFillsDeviceRowsTreesAndLists) {
  ASSERT_EQ(::mkdir((home_.path() + "TXT").c_str(), 0755), 0);
  // Four lines with 012 twice. Only the first appearance counts, so three handsets result, kept in
  // file order rather than sorted.
  txfile::testing::writeFile(home_.path() + "TXT/点菜机.txt",
                             "005 1\r\n012 1\r\n007 1\r\n012 2\r\n");
  auto dlg = startWindow();

  const QStringList expected{"005", "012", "007"};
  QTableWidget* rows = dlg->deviceStatePage()->deviceList();
  EXPECT_EQ(column0(rows), expected);
  for (int r = 0; r < rows->rowCount(); ++r) {
    EXPECT_EQ(rows->item(r, 1)->text(), QString());
    // Until a handset reports, its row has no waiter and reads 关机.
    EXPECT_EQ(rows->item(r, 2)->text(), QStringLiteral("关机"));
  }
  EXPECT_EQ(children(treeRoot(dlg->testPage(), "testTree")), expected);
  EXPECT_EQ(children(treeRoot(dlg->downloadPage(), "downloadTree")), expected);
  EXPECT_EQ(column0(dlg->testPage()->testList()), expected);
  EXPECT_EQ(column0(dlg->downloadPage()->downloadList()), expected);
  // Download rows start at 0, as on the page alone.
  EXPECT_EQ(dlg->downloadPage()->downloadList()->item(2, 1)->text(), QStringLiteral("0"));
}

TEST_F(MainWindowTest, StationLinesFillTheStationComboInFileOrderWithNoneSelected) {
  ASSERT_EQ(::mkdir((home_.path() + "TXT").c_str(), 0755), 0);
  // Port 0 never opens: every line still takes its place, and the program ends afterwards.
  std::string lines = "3\xBB\xF9\xD5\xBE 0\r\nab\r\n";  // GBK 基站; a short line takes no place
  for (char n = '1'; n <= '8'; ++n) lines += std::string(1, n) + "xxxx0\r\n";
  txfile::testing::writeFile(home_.path() + "TXT/基站.txt", lines);
  auto dlg = startWindow();

  QStringList items;
  for (int i = 0; i < dlg->stationCombo()->count(); ++i) items << dlg->stationCombo()->itemText(i);
  EXPECT_EQ(items, (QStringList{"3基站 0", "1xxxx0", "2xxxx0", "3xxxx0", "4xxxx0", "5xxxx0",
                                "6xxxx0", "7xxxx0"}));
  EXPECT_EQ(dlg->stationCombo()->currentIndex(), -1);
  // The end comes from the event loop after start-up has returned, so the test waits for it.
  EXPECT_TRUE(testing::processEventsUntil([&] { return dlg->ended(); }))
      << "the program did not end after no station's port opened";
}

TEST_F(MainWindowTest, LockHoldsAgainstMouseAndKeysOnOwnControlsAndPagesButEscEnds) {
  auto dlg = startWindow();
  QPushButton* test = dlg->pageButton(Page::kTest);

  // Both a mouse click and Space on a page button do nothing while the window is locked.
  click(test);
  test->setFocus();
  key(test, Qt::Key_Space, " ");
  EXPECT_EQ(dlg->currentPage(), Page::kDeviceState);

  // Unlocked the buttons work; locked again, a page's controls are as inert as ours.
  dlg->onLoginAnswer(true);
  click(test);
  ASSERT_EQ(dlg->currentPage(), Page::kTest);
  // Restoring from the tray locks the window again, which the rest of this test relies on.
  dlg->restoreFromTray();
  ASSERT_TRUE(dlg->locked());
  QCheckBox* all = dlg->testPage()->selectAllBox();
  click(all);
  all->setFocus();
  key(all, Qt::Key_Space, " ");
  // Neither the click nor Space ticks 全选, and the download page button does not switch pages.
  EXPECT_FALSE(all->isChecked());
  click(dlg->pageButton(Page::kDownload));
  EXPECT_EQ(dlg->currentPage(), Page::kTest);

  // The login window stays usable while the main window is locked.
  QStringList requests;
  QObject::connect(dlg->loginWindow(), &CLogin::loginRequested,
                   [&](const QString& user, const QString&) { requests << user; });
  dlg->loginWindow()->userEdit()->setText(QStringLiteral("张三"));
  click(dlg->loginWindow()->okButton());
  EXPECT_EQ(requests, QStringList{QStringLiteral("张三")});

  int ended = 0;
  QObject::connect(dlg.get(), &CTxfileDlg::programEnded, [&] { ++ended; });
  // Esc ends the program at once here. startWindow shows no boxes, so the end question is answered
  // OK on standard error, as the test further down checks.
  key(test, Qt::Key_Escape);
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(dlg->ended());
  // After the end the login window is gone and the main window is hidden.
  EXPECT_EQ(dlg->loginWindow(), nullptr);
  EXPECT_FALSE(dlg->isVisible());
}

TEST_F(MainWindowTest, LoginWindowComesBackToTheFrontOfTheLockedWindow) {
  // A window manager raises the window that is clicked or activated; the login window must not
  // stay buried behind the locked main window. Offscreen there is no stacking to look at, but
  // every raise() sends the login window a ZOrderChange.
  auto dlg = startWindow();
  int raised = 0;
  // Counting starts after start-up, so only raises caused by the clicks and activations below are
  // counted.
  EventCounter zOrder(dlg->loginWindow(), QEvent::ZOrderChange, &raised);

  // A click on the locked main window raises the login window.
  click(dlg->pageButton(Page::kTest));
  EXPECT_GT(raised, 0);

  dlg->loginWindow()->activateWindow();
  ASSERT_TRUE(testing::processEventsUntil([&] { return dlg->loginWindow()->isActiveWindow(); }))
      << "the login window was never activated";
  // Reset after the login window's own activation, so only raises from activating the main window
  // are counted.
  raised = 0;
  dlg->activateWindow();
  ASSERT_TRUE(testing::processEventsUntil([&] { return dlg->isActiveWindow(); }))
      << "the main window was never activated";
  EXPECT_GT(raised, 0);

  dlg->onLoginAnswer(true);
  raised = 0;
  click(dlg->pageButton(Page::kTest));
  // Once unlocked, clicks on the main window no longer raise the login window.
  EXPECT_EQ(raised, 0);
}

TEST_F(MainWindowTest, LoginAnswerUnlocksOnlyWhenAccepted) {
  auto dlg = startWindow();
  // A refusal keeps both the lock and the login window.
  dlg->onLoginAnswer(false);
  EXPECT_TRUE(dlg->locked());
  EXPECT_TRUE(dlg->loginWindow()->isVisible());

  dlg->onLoginAnswer(true);
  EXPECT_FALSE(dlg->locked());
  EXPECT_FALSE(dlg->loginWindow()->isVisible());

  // Enter does nothing, unlocked or not.
  int ended = 0;
  QObject::connect(dlg.get(), &CTxfileDlg::programEnded, [&] { ++ended; });
  QPushButton* download = dlg->pageButton(Page::kDownload);
  download->setFocus();
  // Neither Return on a focused page button nor Enter on the window presses a button or ends the
  // program.
  key(download, Qt::Key_Return, "\r");
  key(dlg.get(), Qt::Key_Enter, "\r");
  EXPECT_EQ(dlg->currentPage(), Page::kDeviceState);
  EXPECT_EQ(ended, 0);
}

TEST_F(MainWindowTest, HostsLoginAnswerThroughTheGatewayUnlocks) {
  auto dlg = startWindow();
  txfile::testing::writeFile(home_.path() + "TXT/DL.txt", "0\r\n");
  // Delivering host message 10 has the window read TXT/DL.txt. A 0 there keeps the lock. A 2
  // unlocks even with spaces around it.
  dlg->gateway().onHostMessage(10);
  EXPECT_TRUE(dlg->locked());
  txfile::testing::writeFile(home_.path() + "TXT/DL.txt", "  2  \r\n");
  dlg->gateway().onHostMessage(10);
  EXPECT_FALSE(dlg->locked());
  EXPECT_FALSE(dlg->loginWindow()->isVisible());
}

TEST_F(MainWindowTest, RefusedLoginSaysSoUntilTheNextRequestOrTheNextShow) {
  auto dlg = startWindow();
  CLogin* login = dlg->loginWindow();
  const auto refused = [&] {
    // Each call writes a refusal and delivers the same host message, as in the test above.
    txfile::testing::writeFile(home_.path() + "TXT/DL.txt", "0\r\n");
    dlg->gateway().onHostMessage(10);
  };
  EXPECT_FALSE(login->refusalLine()->isVisible());
  login->userEdit()->setText(QStringLiteral("张三"));
  login->passwordEdit()->setText(QStringLiteral("abcd"));
  click(login->okButton());
  refused();
  EXPECT_TRUE(login->refusalLine()->isVisible());
  EXPECT_EQ(login->refusalLine()->text(), QStringLiteral("主机拒绝登录"));
  // Nothing else changes.
  EXPECT_TRUE(dlg->locked());
  EXPECT_TRUE(login->isVisible());
  EXPECT_EQ(login->userEdit()->text(), QStringLiteral("张三"));
  EXPECT_EQ(login->passwordEdit()->text(), QStringLiteral("abcd"));

  // A new OK request hides the refusal line before any answer arrives.
  click(login->okButton());  // a new request
  EXPECT_FALSE(login->refusalLine()->isVisible());
  refused();
  // Cancel hides the login window, and the tray's double click shows it again. Being shown anew
  // also hides the refusal line.
  click(testing::widget<QPushButton>(login, "cancelButton"));
  emit tray(*dlg)->activated(QSystemTrayIcon::DoubleClick);  // shown anew
  EXPECT_TRUE(login->isVisible());
  EXPECT_FALSE(login->refusalLine()->isVisible());

  // Once unlocked, a refusal changes nothing.
  dlg->onLoginAnswer(true);
  refused();
  EXPECT_FALSE(dlg->locked());
  EXPECT_FALSE(login->isVisible());
  // isVisibleTo(login) checks the line's own state, because the hidden login window would hide
  // every child anyway.
  EXPECT_FALSE(login->refusalLine()->isVisibleTo(login));
}

TEST_F(MainWindowTest, HideAndRestoreFromTrayRelocksWithEmptyFields) {
  auto dlg = startWindow();
  CLogin* login = dlg->loginWindow();
  login->userEdit()->setText(QStringLiteral("张三"));
  login->passwordEdit()->setText(QStringLiteral("abcd"));
  dlg->onLoginAnswer(true);

  click(testing::widget<QPushButton>(dlg.get(), "hideButton"));
  // Hidden or minimized both count as being in the tray.
  auto inTray = [&] { return !dlg->isVisible() || dlg->isMinimized(); };
  EXPECT_TRUE(inTray());

  // A single Trigger leaves the window in the tray and unlocked.
  emit tray(*dlg)->activated(QSystemTrayIcon::Trigger);  // only a double click restores
  EXPECT_TRUE(inTray());
  EXPECT_FALSE(dlg->locked());

  emit tray(*dlg)->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_FALSE(inTray());
  EXPECT_TRUE(dlg->locked());
  EXPECT_TRUE(login->isVisible());
  EXPECT_TRUE(login->userEdit()->text().isEmpty());
  EXPECT_TRUE(login->passwordEdit()->text().isEmpty());

  // "取消" hides the login window and the main window; the lock stays.
  click(testing::widget<QPushButton>(login, "cancelButton"));
  EXPECT_FALSE(login->isVisible());
  EXPECT_TRUE(inTray());
  EXPECT_TRUE(dlg->locked());
  // Cancel never ends the program.
  EXPECT_FALSE(dlg->ended());
}

// The text that tells the end question apart from any other box.
const QString kEndQuestion = QStringLiteral("确定退出无线点餐机管理程序吗？");

// Whether `box` is the question before the end; any other box (the start-up's about the files
// this program directory lacks) is closed.
bool isEndQuestion(QMessageBox* box) {
  if (box->text() == kEndQuestion) return true;
  // Accepting another box closes it, so its own event loop returns and the test can go on.
  box->accept();
  return false;
}

// What a question on screen asked.
struct Asked {
  QString text;
  QStringList buttons;
  // Empty when the box has no default button.
  QString defaultButton;
};

// Standard error from here until it is taken, the writer's own thread included.
class StandardError {
 public:
  StandardError() { ::testing::internal::CaptureStderr(); }
  std::string take() {
    // Waits up to 5000 ms for lines that are still on their way. A timeout is reported as a
    // failure, but the capture is read anyway, which also ends it.
    EXPECT_TRUE(drainStderr(Millis(5000)));
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(MainWindowTest, EscAndTheWindowManagersCloseAskFirstAndOnlyOkEnds) {
  // With showBoxes true the questions appear on screen as message boxes, and the watch below
  // answers them.
  auto dlg = testing::startMainWindow(home_.path(), /*showBoxes=*/true);
  dlg->settleAfterShow();
  int ended = 0;
  QObject::connect(dlg.get(), &CTxfileDlg::programEnded, [&] { ++ended; });
  std::vector<Asked> asked;
  QString answer = QStringLiteral("取消");
  // The watch clicks whatever answer holds when the question appears, so setting answer before an
  // Esc decides that round. A missing button fails the test and rejects the box so its loop
  // returns.
  testing::BoxWatch watch([&](QMessageBox* box) {
    if (!box || !isEndQuestion(box)) return;
    Asked a{box->text(), {}, box->defaultButton() ? box->defaultButton()->text() : QString()};
    for (QAbstractButton* b : box->buttons()) a.buttons << b->text();
    asked.push_back(a);
    QAbstractButton* button = testing::boxButton(box, answer);
    if (!button) {
      ADD_FAILURE() << "no button " << answer.toStdString() << " in "
                    << a.buttons.join(QLatin1Char(',')).toStdString();
      box->reject();
      return;
    }
    button->click();
  });

  // Esc passes the login lock, and asks.
  key(dlg->pageButton(Page::kTest), Qt::Key_Escape);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, kEndQuestion);
  EXPECT_EQ(asked[0].buttons.size(), 2);
  EXPECT_TRUE(asked[0].buttons.contains(QStringLiteral("确定")));
  EXPECT_TRUE(asked[0].buttons.contains(QStringLiteral("取消")));
  EXPECT_EQ(asked[0].defaultButton, QStringLiteral("取消"));
  EXPECT_FALSE(dlg->ended());
  EXPECT_TRUE(dlg->isVisible());

  // close() takes the window manager's route and asks the same question.
  dlg->close();  // as the window manager closes it
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].text, asked[0].text);
  EXPECT_FALSE(dlg->ended());
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(ended, 0);

  answer = QStringLiteral("确定");
  StandardError err;
  key(dlg.get(), Qt::Key_Escape);
  // Taken only after key() returns, so the lines written while ending are in the capture.
  const std::string lines = err.take();
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(dlg->ended());
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->exitStatus(), 0);
  // With OK chosen, the question is still written to standard error, followed by the info line
  // about the operator's close.
  EXPECT_NE(lines.find("txfile: 确定退出无线点餐机管理程序吗？\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find(" txfile: info: ending: closed by the operator\n"), std::string::npos)
      << lines;
}

TEST_F(MainWindowTest, WithBoxesOnStandardErrorTheQuestionIsWrittenThereAndAnsweredOk) {
  StandardError err;
  auto dlg = startWindow();
  key(dlg.get(), Qt::Key_Escape);
  EXPECT_TRUE(dlg->ended());
  const std::string lines = err.take();
  // The start-up line must come before the question, and the question before the ending. find
  // returns npos when text is missing, and npos is larger than any position.
  const size_t started = lines.find(" txfile: info: started: txfile ");
  const size_t question = lines.find("txfile: 确定退出无线点餐机管理程序吗？\n");
  const size_t ending = lines.find(" txfile: info: ending: closed by the operator\n");
  EXPECT_LT(started, question) << lines;
  EXPECT_LT(question, ending) << lines;
  // npos would pass the order check above, so the ending is also checked to be present.
  EXPECT_NE(ending, std::string::npos) << lines;
  // The start-up line carries the host handle, program directory and process id, in that order.
  EXPECT_NE(lines.find(", host window " + std::to_string(hostHandle()) + ", program directory " +
                       home_.path() + ", process " + std::to_string(::getpid()) + "\n"),
            std::string::npos)
      << lines;
}

TEST_F(MainWindowTest, SignalsAndTheScriptedQuitEndWithoutAskingEvenWhileTheQuestionIsOpen) {
  // Each case ends through one route, with or without the end question already on screen.
  struct Case {
    int signal;  // 0: the operator script's quit
    bool questionOpen;
    const char* ending;
  } cases[] = {
      {SIGTERM, false, "ending: signal SIGTERM"}, {SIGINT, false, "ending: signal SIGINT"},
      {SIGHUP, false, "ending: signal SIGHUP"},   {0, false, "ending: operator script quit"},
      {SIGTERM, true, "ending: signal SIGTERM"},
  };
  const std::string script = home_.path() + "quit.txt";
  txfile::testing::writeFile(script, "quit\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ending + std::string(c.questionOpen ? " with the question open" : ""));
    auto dlg = testing::startMainWindow(home_.path(), /*showBoxes=*/true);
    const auto endIt = [&] {
      // A signal goes to this very process. Case 0 instead starts an operator script on quit.txt,
      // with dlg as its parent.
      if (c.signal != 0)
        ::kill(::getpid(), c.signal);
      else
        new OperatorScript(*dlg, QString::fromStdString(script), dlg.get());
    };
    // A question asked by the ending would stay unanswered: a logout would hang on it. Here it
    // is answered 取消, and the program would not end.
    int questions = 0;
    int mostAtOnce = 0;
    // Counts the end questions on screen at every tick. mostAtOnce stays 0 when nothing is asked
    // and must never exceed 1, so the ending never puts a second question over the first.
    testing::BoxWatch watch([&](QMessageBox* box) {
      int shown = 0;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* other = qobject_cast<QMessageBox*>(w))
          shown += other->isVisible() && other->text() == kEndQuestion;
      mostAtOnce = std::max(mostAtOnce, shown);
      // The seen property stops a box that stays on screen from being handled again at later
      // ticks.
      if (!box || !isEndQuestion(box) || box->property("seen").toBool()) return;
      box->setProperty("seen", true);
      // With questionOpen, the first question is left unanswered and the ending starts from inside
      // its loop, so the ending itself has to close it.
      if (++questions == 1 && c.questionOpen) return endIt();
      if (QAbstractButton* cancel = testing::boxButton(box, QStringLiteral("取消")))
        cancel->click();
    });
    StandardError err;
    if (c.questionOpen)
      key(dlg.get(), Qt::Key_Escape);
    else
      endIt();
    EXPECT_TRUE(testing::processEventsUntil([&] { return dlg->ended(); }));
    // No box may remain on screen once the program has ended.
    EXPECT_FALSE(testing::boxOnScreen());
    EXPECT_EQ(questions, c.questionOpen ? 1 : 0);
    EXPECT_EQ(mostAtOnce, c.questionOpen ? 1 : 0);
    EXPECT_EQ(dlg->exitStatus(), 0);
    const std::string lines = err.take();
    EXPECT_NE(lines.find(std::string(" txfile: info: ") + c.ending + "\n"), std::string::npos)
        << lines;
    // No case may take the operator's close path.
    EXPECT_EQ(lines.find("ending: closed by the operator"), std::string::npos) << lines;
  }
}

}  // namespace
}  // namespace txfile
