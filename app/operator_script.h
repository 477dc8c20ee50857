#pragma once
// A scripted operator for demonstrations, end-to-end tests and measurements: with
// TXFILE_OPERATOR=<file> the program reads operator commands from that file (a regular file
// is read whole; a FIFO is read as lines arrive, so a test can act on what it sees) and
// carries them out one after another through the windows' own controls, as a person would:
// a locked main window takes nothing but the login.
//
// The commands are the table kCommands in operator_script.cpp, one row and one small function
// each; OPERATOR SCRIPTS in txfile(1) describes them in the same order and words.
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
  // Carries out one command through its row of kCommands; false with the reason in `why`.
  bool run(const QStringList& words, QString& why);
  bool checkWait();
  void report(const QString& command, const QString& why = QString());

  // A row of the command table: the command's first word, the fewest words it takes ("too
  // few words" otherwise), whether a locked main window refuses it ("the main window is
  // locked"), and its function, which returns false with the reason in `why` when the command
  // cannot be carried out.
  enum class When { kAnyTime, kUnlocked };
  struct Command {
    QLatin1String verb;
    int words;
    When when;
    bool (OperatorScript::*run)(const QStringList& words, QString& why);
  };
  static const Command kCommands[];

  bool runLogin(const QStringList& words, QString& why);
  bool runPage(const QStringList& words, QString& why);
  bool runClick(const QStringList& words, QString& why);
  bool runTick(const QStringList& words, QString& why);
  bool runUntick(const QStringList& words, QString& why);
  bool setTicks(const QStringList& words, bool tick, QString& why);
  bool runTable(const QStringList& words, QString& why);
  bool runStation(const QStringList& words, QString& why);
  bool runChannel(const QStringList& words, QString& why);
  bool runSaveAs(const QStringList& words, QString& why);
  bool runWait(const QStringList& words, QString& why);
  bool runSleep(const QStringList& words, QString& why);
  bool runBox(const QStringList& words, QString& why);
  bool runScreenshot(const QStringList& words, QString& why);
  bool runQuit(const QStringList& words, QString& why);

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
