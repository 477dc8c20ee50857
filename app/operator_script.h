#pragma once
// A scripted operator for demonstrations, end-to-end tests and measurements: with
// TXFILE_OPERATOR=<file> the program reads operator commands from that file (a regular file
// is read whole; a FIFO is read as lines arrive, so a test can act on what it sees) and
// carries them out one after another through the windows' own controls, as a person would:
// a locked main window takes nothing but the login.
//
//   login USER PASSWORD         fill in the login window, press 确定 and wait (10 s at
//                               most) until the host's answer has unlocked the main window;
//                               a refusal fails it at once with the login window's line
//                               ("...: failed: 主机拒绝登录")
//   page 设备状态|测试|下载       press a page button
//   click TEXT                  press the enabled button or check box showing TEXT on the
//                               main window or its visible page
//   tick PAGE NNN...|all        tick handsets in the tree of page 测试 or 下载 (all: 全选)
//   untick PAGE NNN...|all
//   table CAPTION on|off        a table box of the download page (菜品, 菜品类别, ...)
//   station INDEX               choose the base-station item INDEX (from 0)
//   channel INDEX               choose the channel item INDEX
//   save-as PATH [FILE-TYPE]    the answer to the next save dialog (its file type text,
//                               e.g. "CSV (*.csv)"; the dialog's default otherwise)
//   wait PAGE NNN TEXT [SECS]   until a cell of handset NNN's row on page PAGE reads TEXT
//                               (TEXT* : begins with TEXT); 60 s unless SECS is given
//   sleep MS
//   box TEXT                    a message box is on screen (not yet closed) whose text begins
//                               with TEXT (any run of white space in it counts as one space)
//   screenshot PATH             the main window (and the login window, when shown) as PNG
//   quit                        end the program as Esc does
//
// Blank lines and lines starting with '#' are skipped. Every command is reported on standard
// error as "txfile: operator: <command>: ok" or "...: failed: <why>"; after a failure the
// rest of the script is skipped. A login is reported without its password
// ("login USER ***").

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <optional>

class QSocketNotifier;

namespace txfile {

class CTxfileDlg;

// A save dialog's answer given by the script.
struct SaveAnswer {
  QString path;
  QString fileType;  // empty: the dialog's selected file type
};

// For the pages' save dialogs: the script's answer to the next dialog, if it gave one.
std::optional<SaveAnswer> takeSaveAnswer();

class OperatorScript final : public QObject {
  Q_OBJECT

 public:
  // Starts reading `path` once the event loop runs; `dlg` must outlive this object.
  OperatorScript(CTxfileDlg& dlg, const QString& path, QObject* parent = nullptr);
  ~OperatorScript() override;

  // Reads TXFILE_OPERATOR; nullptr when it is not set.
  static OperatorScript* fromEnvironment(CTxfileDlg& dlg, QObject* parent);

 private:
  struct Waiting {
    bool forUnlock = false;  // the login's answer, not a cell
    QString page;
    int handset = 0;
    QString text;
    qint64 until = 0;  // ms since epoch
  };

  void open();
  void readAvailable();
  void takeLine(const QString& line);
  void next();
  bool run(const QStringList& words, QString& why);
  bool checkWait();
  void report(const QString& command, const QString& why = QString());

  CTxfileDlg& dlg_;
  QString path_;
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QByteArray partial_;
  std::deque<QString> commands_;
  QString current_;
  std::optional<Waiting> waiting_;
  QTimer pollTimer_;
  QTimer sleepTimer_;
  bool failed_ = false;
};

}  // namespace txfile
