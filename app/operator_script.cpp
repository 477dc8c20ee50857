/*
 * Reads operator commands from a file or FIFO into a queue and carries them out one at a time
 * against the main window's controls. open() picks the reading mode, readAvailable() cuts the
 * bytes into lines, takeLine() drops blanks and comments, and next() drains the queue until a
 * command fails, waits, sleeps or the window ends. A wait is polled every 50 ms by checkWait() and
 * a sleep ends on a single-shot timer; both resume next() when done. Each command goes through
 * run() to its row in kCommands, and report() writes one result line per command carried out.
 */
#include "app/operator_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTableWidget>
#include <cstdio>
#include <cstdlib>

#include "app/handset_check_tree.h"
#include "app/handset_views.h"
#include "app/login_window.h"
#include "app/tab_dev_download.h"
#include "app/tab_dev_list.h"
#include "app/tab_dev_test.h"
#include "app/txfile_app.h"
#include "app/txfile_dlg.h"
#include "common/event_log.h"
#include "common/file_report.h"

namespace txfile {
namespace {

constexpr int kPollMs = 50;
constexpr int kDefaultWaitSeconds = 60;
constexpr int kLoginAnswerSeconds = 10;

// Shared by every script in the process: runSaveAs overwrites it and takeSaveAnswer hands it out
// once, so a second dialog with no new save-as gets nothing.
std::optional<SaveAnswer>& pendingSaveAnswer() {
  static std::optional<SaveAnswer> answer;
  return answer;
}

// Any word but these three is no page, and the caller reports it.
std::optional<CTxfileDlg::Page> pageNamed(const QString& name) {
  if (name == QStringLiteral("设备状态")) return CTxfileDlg::Page::kDeviceState;
  if (name == QStringLiteral("测试")) return CTxfileDlg::Page::kTest;
  if (name == QStringLiteral("下载")) return CTxfileDlg::Page::kDownload;
  return std::nullopt;
}

// Base 10 only, so "0x10" or "12a" fails.
bool parseNumber(const QString& text, int& value) {
  bool ok = false;
  value = text.toInt(&ok, 10);
  return ok;
}

// The number is the 0-based item position: "station 2" picks the third entry; negative or past the
// end fails.
bool chooseItem(QComboBox* combo, const QString& word, QString& why) {
  int index = 0;
  if (!parseNumber(word, index) || index < 0 || index >= combo->count()) {
    why = QStringLiteral("no item ") + word;
    return false;
  }
  combo->setCurrentIndex(index);
  return true;
}

}  // namespace

std::optional<SaveAnswer> takeSaveAnswer() {
  // Copied out and then cleared, so one save-as answers exactly one dialog.
  std::optional<SaveAnswer> answer = pendingSaveAnswer();
  pendingSaveAnswer().reset();
  return answer;
}

OperatorScript::OperatorScript(CTxfileDlg& dlg, const QString& path, QObject* parent)
    : QObject(parent), dlg_(dlg), path_(path) {
  // The poll timer re-checks a pending wait and resumes the queue once checkWait() says it is
  // over; the sleep timer reports the sleeping command and resumes.
  pollTimer_.setInterval(kPollMs);
  connect(&pollTimer_, &QTimer::timeout, this, [this] {
    if (checkWait()) next();
  });
  sleepTimer_.setSingleShot(true);
  connect(&sleepTimer_, &QTimer::timeout, this, [this] {
    report(current_);
    next();
  });
  // Deferred so the file is opened only once the event loop runs, not inside construction.
  QTimer::singleShot(0, this, &OperatorScript::open);
}

OperatorScript::~OperatorScript() {
  // fd_ is -1 once a regular file has been read, so only a FIFO still open is closed here.
  if (fd_ >= 0) ::close(fd_);
}

OperatorScript* OperatorScript::fromEnvironment(CTxfileDlg& dlg, QObject* parent) {
  const char* path = std::getenv("TXFILE_OPERATOR");
  // An empty value counts as unset.
  if (!path || !*path) return nullptr;
  return new OperatorScript(dlg, QString::fromLocal8Bit(path), parent);
}

void OperatorScript::open() {
  const QByteArray name = path_.toLocal8Bit();
  struct stat st;
  // stat comes first to choose the mode; on any failure the reason is reported and the queue stays
  // empty, so nothing runs.
  if (::stat(name.constData(), &st) != 0) {
    report(QStringLiteral("open ") + path_, QString::fromStdString(systemReason(errno)));
    return;
  }
  // A FIFO is also opened for writing by us, so that it never reads as ended while the
  // test that feeds it is between two commands.
  const int flags = S_ISFIFO(st.st_mode) ? O_RDWR : O_RDONLY;
  fd_ = ::open(name.constData(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    report(QStringLiteral("open ") + path_, QString::fromStdString(systemReason(errno)));
    return;
  }
  if (S_ISFIFO(st.st_mode)) {
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &OperatorScript::readAvailable);
  } else {
    // A regular file is read to its end at once; a last line without a newline still becomes a
    // command before the file is closed and the queue started.
    readAvailable();
    if (!partial_.isEmpty()) takeLine(QString::fromUtf8(partial_));
    partial_.clear();
    ::close(fd_);
    fd_ = -1;
    next();
  }
}

void OperatorScript::readAvailable() {
  char buf[4096];
  for (;;) {
    // The non-blocking read loops until it returns 0 (end) or -1 (nothing more for now).
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    partial_.append(buf, static_cast<int>(n));
  }
  // Only complete lines leave partial_: with "page 测试\nclick O" buffered, one command is taken and
  // "click O" waits for its newline.
  for (int nl = partial_.indexOf('\n'); nl >= 0; nl = partial_.indexOf('\n')) {
    takeLine(QString::fromUtf8(partial_.left(nl)));
    partial_.remove(0, nl + 1);
  }
  // For a FIFO each arrival may unblock the queue; for a regular file open() calls next() itself
  // once the whole file is in.
  if (notifier_) next();
}

void OperatorScript::takeLine(const QString& line) {
  const QString command = line.trimmed();
  // The command is trimmed, so "  quit  " is quit, and a line whose first non-blank character is
  // '#' is a comment.
  if (command.isEmpty() || command.startsWith(QLatin1Char('#'))) return;
  commands_.push_back(command);
}

void OperatorScript::next() {
  // Stops at a failure, a wait still open, a running sleep or an empty queue; a FIFO's later lines
  // run on the next readAvailable().
  while (!failed_ && !waiting_ && !sleepTimer_.isActive() && !commands_.empty()) {
    current_ = commands_.front();
    commands_.pop_front();
    QString why;
    // Empty parts are skipped, so several spaces count as one; a trimmed, non-empty command always
    // yields at least one word for run().
    const bool ok = run(current_.split(QLatin1Char(' '), Qt::SkipEmptyParts), why);
    if (!ok) {
      report(current_, why);
      failed_ = true;
      // failed_ also keeps anything a FIFO delivers later from running.
      commands_.clear();
      return;
    }
    if (waiting_) {
      // checkWait() reports the command once it has come true or timed out.
      pollTimer_.start();
      // A wait already true when first checked continues the loop at once; otherwise the poll
      // timer takes over.
      if (!checkWait()) return;
      continue;
    }
    if (sleepTimer_.isActive()) return;
    report(current_);
    // Once the main window has ended, nothing more runs against it.
    if (dlg_.ended()) return;
  }
}

// The commands, in the order and with the words of OPERATOR SCRIPTS in txfile(1): adding one
// is adding a row here, its function below and its entry there.
const OperatorScript::Command OperatorScript::kCommands[] = {
    // login user password
    {QLatin1String("login"), 3, When::kAnyTime, &OperatorScript::runLogin},
    // page 设备状态 | 测试 | 下载
    {QLatin1String("page"), 2, When::kUnlocked, &OperatorScript::runPage},
    // click text
    {QLatin1String("click"), 2, When::kUnlocked, &OperatorScript::runClick},
    // tick page NNN ... | all
    {QLatin1String("tick"), 3, When::kUnlocked, &OperatorScript::runTick},
    // untick page NNN ... | all
    {QLatin1String("untick"), 3, When::kUnlocked, &OperatorScript::runUntick},
    // table caption on | off
    {QLatin1String("table"), 3, When::kUnlocked, &OperatorScript::runTable},
    // station index
    {QLatin1String("station"), 2, When::kUnlocked, &OperatorScript::runStation},
    // channel index
    {QLatin1String("channel"), 2, When::kUnlocked, &OperatorScript::runChannel},
    // save-as path [file-type]
    {QLatin1String("save-as"), 2, When::kAnyTime, &OperatorScript::runSaveAs},
    // wait page NNN text [seconds]
    {QLatin1String("wait"), 4, When::kAnyTime, &OperatorScript::runWait},
    // sleep ms
    {QLatin1String("sleep"), 1, When::kAnyTime, &OperatorScript::runSleep},
    // box text
    {QLatin1String("box"), 2, When::kAnyTime, &OperatorScript::runBox},
    // screenshot path
    {QLatin1String("screenshot"), 2, When::kAnyTime, &OperatorScript::runScreenshot},
    // quit
    {QLatin1String("quit"), 1, When::kAnyTime, &OperatorScript::runQuit},
};

bool OperatorScript::run(const QStringList& words, QString& why) {
  for (const Command& command : kCommands) {
    if (words.at(0) != command.verb) continue;
    // The count includes the verb: "wait 测试 12" has 3 words against wait's 4 and fails here,
    // before runWait sees it.
    if (words.size() < command.words) {
      why = QStringLiteral("too few words");
      return false;
    }
    if (command.when == When::kUnlocked && dlg_.locked()) {
      why = QStringLiteral("the main window is locked");
      return false;
    }
    return (this->*command.run)(words, why);
  }
  why = QStringLiteral("unknown command");
  return false;
}

// Types into the login window's own fields and clicks its OK button, then waits up to 10 s for the
// main window to unlock. Every word after the user name is joined with single spaces into the
// password.
bool OperatorScript::runLogin(const QStringList& words, QString& why) {
  CLogin* login = dlg_.loginWindow();
  if (!login || !login->isVisible()) {
    why = QStringLiteral("no login window is shown");
    return false;
  }
  login->userEdit()->setText(words[1]);
  login->passwordEdit()->setText(words.mid(2).join(QLatin1Char(' ')));
  login->okButton()->click();
  Waiting w;
  w.forUnlock = true;
  w.until = QDateTime::currentMSecsSinceEpoch() + 1000LL * kLoginAnswerSeconds;
  waiting_ = w;
  return true;
}

bool OperatorScript::runPage(const QStringList& words, QString& why) {
  std::optional<CTxfileDlg::Page> page = pageNamed(words[1]);
  if (!page) {
    why = QStringLiteral("no page ") + words[1];
    return false;
  }
  dlg_.pageButton(*page)->click();
  return true;
}

// The text is every word after "click" joined by single spaces; the first button with exactly that
// text that is visible within the main window decides, and if it is disabled the command fails
// without looking for another match.
bool OperatorScript::runClick(const QStringList& words, QString& why) {
  const QString text = words.mid(1).join(QLatin1Char(' '));
  for (QAbstractButton* button : dlg_.findChildren<QAbstractButton*>()) {
    if (button->text() != text || !button->isVisibleTo(&dlg_)) continue;
    if (!button->isEnabled()) {
      why = QStringLiteral("the button is disabled");
      return false;
    }
    button->click();
    return true;
  }
  why = QStringLiteral("no such button is shown");
  return false;
}

bool OperatorScript::runTick(const QStringList& words, QString& why) {
  return setTicks(words, true, why);
}

bool OperatorScript::runUntick(const QStringList& words, QString& why) {
  return setTicks(words, false, why);
}

// Only the test and download pages have a handset tree, and that page must be the one shown. Words
// are taken left to right, so a bad number fails the command after the earlier words have already
// taken effect.
bool OperatorScript::setTicks(const QStringList& words, bool tick, QString& why) {
  std::optional<CTxfileDlg::Page> page = pageNamed(words[1]);
  if (page != CTxfileDlg::Page::kTest && page != CTxfileDlg::Page::kDownload) {
    why = QStringLiteral("no handset tree on page ") + words[1];
    return false;
  }
  if (dlg_.currentPage() != *page) {
    why = QStringLiteral("page ") + words[1] + QStringLiteral(" is not shown");
    return false;
  }
  HandsetCheckTree* tree = *page == CTxfileDlg::Page::kTest ? dlg_.testPage()->handsetTree()
                                                            : dlg_.downloadPage()->handsetTree();
  QCheckBox* all = *page == CTxfileDlg::Page::kTest ? dlg_.testPage()->selectAllBox()
                                                    : dlg_.downloadPage()->selectAllBox();
  for (const QString& word : words.mid(2)) {
    int number = 0;
    if (word == QLatin1String("all")) {
      // 全选 gives every handset the box's new state.
      if (all->isChecked() != tick) {
        // The box differs from the wanted state: one click sets it and every handset.
        all->click();
      } else {
        // The box is already right: two clicks end on the same state, and the second gives it to
        // every handset, including those ticked one by one.
        all->click();
        all->click();
      }
    } else if (!parseNumber(word, number) || !tree->setTicked(number, tick)) {
      why = QStringLiteral("no handset ") + word + QStringLiteral(" in the tree");
      return false;
    }
  }
  return true;
}

bool OperatorScript::runTable(const QStringList& words, QString& why) {
  // Any word other than "on" means off; the box is clicked only when its state differs.
  const bool on = words[2] == QLatin1String("on");
  for (QCheckBox* box : dlg_.downloadPage()->tableBoxes()) {
    if (box->text() != words[1]) continue;
    if (box->isChecked() != on) box->click();
    return true;
  }
  why = QStringLiteral("no table box ") + words[1];
  return false;
}

bool OperatorScript::runStation(const QStringList& words, QString& why) {
  return chooseItem(dlg_.stationCombo(), words[1], why);
}

bool OperatorScript::runChannel(const QStringList& words, QString& why) {
  return chooseItem(dlg_.channelCombo(), words[1], why);
}

// Only stores the answer for the next save dialog: "save-as /tmp/a.csv CSV files" gives path
// /tmp/a.csv and type "CSV files".
bool OperatorScript::runSaveAs(const QStringList& words, QString&) {
  pendingSaveAnswer() = SaveAnswer{words[1], words.mid(2).join(QLatin1Char(' '))};
  return true;
}

bool OperatorScript::runWait(const QStringList& words, QString& why) {
  Waiting w;
  int seconds = kDefaultWaitSeconds;
  // Page, handset and an optional timeout (default 60 s) are checked here, so a typo fails at once
  // rather than after the timeout. TEXT is one word, a fifth word is the seconds and further words
  // are ignored.
  if (!pageNamed(words[1]) || !parseNumber(words[2], w.handset) ||
      (words.size() > 4 && !parseNumber(words[4], seconds))) {
    why = QStringLiteral("expected: wait PAGE NNN TEXT [SECONDS]");
    return false;
  }
  w.page = words[1];
  w.text = words[3];
  w.until = QDateTime::currentMSecsSinceEpoch() + 1000LL * seconds;
  waiting_ = w;
  return true;
}

bool OperatorScript::runSleep(const QStringList& words, QString& why) {
  int ms = 0;
  // The table lets a bare "sleep" through, so the count is checked here; 0 still starts the timer
  // and resumes on a later event-loop turn.
  if (words.size() < 2 || !parseNumber(words[1], ms) || ms < 0) {
    why = QStringLiteral("expected: sleep MS");
    return false;
  }
  sleepTimer_.start(ms);
  return true;
}

bool OperatorScript::runBox(const QStringList& words, QString& why) {
  // A box nobody has closed: the script runs on inside its loop, as every other event does.
  const QString text = words.mid(1).join(QLatin1Char(' '));
  for (QWidget* w : QApplication::topLevelWidgets()) {
    const auto* box = qobject_cast<QMessageBox*>(w);
    // Compared after simplified(), so line breaks and runs of spaces in the box's text match the
    // single spaces between the script's words.
    if (box && box->isVisible() && box->text().simplified().startsWith(text)) return true;
  }
  why = QStringLiteral("no message box on screen begins with ") + text;
  return false;
}

bool OperatorScript::runScreenshot(const QStringList& words, QString& why) {
  // Written as PNG whatever the path's extension.
  if (!CTxfileApp::screenshot(dlg_).save(words[1], "PNG")) {
    why = QStringLiteral("cannot write ") + words[1];
    return false;
  }
  return true;
}

bool OperatorScript::runQuit(const QStringList&, QString&) {
  // Without the question a person is asked: the script has decided.
  QTimer::singleShot(0, &dlg_, [this] { dlg_.end({EndReason::Cause::kOperatorScript}); });
  return true;
}

// True when there is no wait or its condition holds, after reporting the command; false while
// still waiting, or after a failure, which it reports and which stops the script.
bool OperatorScript::checkWait() {
  if (!waiting_) return true;
  const Waiting& w = *waiting_;
  bool found = false;
  QString failure;  // known before the time is up
  if (w.forUnlock) {
    found = !dlg_.locked();
    const CLogin* login = dlg_.loginWindow();
    // OK hides the refusal line, so a visible one is this login's refusal and ends the wait early
    // with its text.
    if (!found && login && login->refusalLine()->isVisible())
      failure = login->refusalLine()->text();
  } else {
    // runWait already checked the page word, so pageNamed yields a page here; the device-state
    // page's list is the fallback.
    const CTxfileDlg::Page page = *pageNamed(w.page);
    const QTableWidget* list = page == CTxfileDlg::Page::kTest ? dlg_.testPage()->testList()
                               : page == CTxfileDlg::Page::kDownload
                                   ? dlg_.downloadPage()->downloadList()
                                   : dlg_.deviceStatePage()->deviceList();
    // A handset not yet listed gives a negative row, which skips the loop and keeps waiting.
    const int row = rowOfHandset(list, w.handset);
    for (int c = 0; row >= 0 && c < list->columnCount() && !found; ++c) {
      const QString cell = cellText(list, row, c);
      // A trailing '*' asks for a prefix: "OK*" matches a cell "OK 3/5", while "OK" matches only
      // "OK"; any column may match.
      found =
          w.text.endsWith(QLatin1Char('*')) ? cell.startsWith(w.text.chopped(1)) : cell == w.text;
    }
  }
  if (found) {
    waiting_.reset();
    pollTimer_.stop();
    report(current_);
    return true;
  }
  // The deadline is checked on the 50 ms polls: a 60 s wait begun at t ms fails at the first poll
  // at or after t+60000.
  if (failure.isEmpty() && QDateTime::currentMSecsSinceEpoch() >= w.until) {
    failure = w.forUnlock ? QStringLiteral("the main window is still locked")
                          : QStringLiteral("timed out");
  }
  if (!failure.isEmpty()) {
    waiting_.reset();
    pollTimer_.stop();
    report(current_, failure);
    failed_ = true;
    commands_.clear();
    return false;
  }
  return false;
}

void OperatorScript::report(const QString& command, const QString& why) {
  // The report never carries the operator's password: "login <user> ***".
  QString shown = command;
  // Masks everything after the user name: "login op two words" is shown as "login op ***".
  const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.size() >= 3 && words.at(0) == QLatin1String("login"))
    shown = words.at(0) + QLatin1Char(' ') + words.at(1) + QStringLiteral(" ***");
  const QByteArray line =
      (QStringLiteral("txfile: operator: ") + shown +
       (why.isEmpty() ? QStringLiteral(": ok") : QStringLiteral(": failed: ") + why))
          .toUtf8();
  // Written at info level whether the command succeeded or failed.
  writeStderrLine(EventLevel::kInfo,
                  std::string_view(line.constData(), static_cast<size_t>(line.size())));
}

}  // namespace txfile
