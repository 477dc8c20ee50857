/*
 * Runs the program from its command line to its exit status, and renders its windows as one
 * picture. run answers --help, --version and unusable command lines on the console before any
 * window exists. Otherwise it announces the program to the host, adds the watch options from the
 * command line and the environment, and builds the QApplication and the main dialog. It starts and
 * shows the dialog, then runs the event loop until the dialog's programEnded signal quits it.
 * screenshot paints the main window and, while the login window is visible, centres that window
 * over it.
 */
#include "app/txfile_app.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <csignal>
#include <cstdio>

#include "app/cursor_blink.h"
#include "app/dialog_units.h"
#include "app/host_announcement.h"
#include "app/login_window.h"
#include "app/operator_script.h"
#include "app/qt_message_boxes.h"
#include "app/qt_translations.h"
#include "app/termination_signals.h"
#include "app/txfile_dlg.h"
#include "common/command_line.h"
#include "common/event_log.h"
#include "common/program_directory.h"

namespace txfile {
namespace {

// A window as it looks on a plain desktop: its picture under a caption bar.
QImage framedWindow(QWidget& window) {
  // The caption bar is 26 pixels tall with a 1-pixel border on the other sides, so a 400×300
  // window gives a 402×327 picture.
  const int caption = 26;
  const int border = 1;
  QImage content = window.grab().toImage();
  QImage out(content.width() + 2 * border, content.height() + caption + border,
             QImage::Format_ARGB32);
  // The fill stays visible only where the content does not cover it: the top 26 rows as the
  // caption bar and 1 pixel at the left, right and bottom.
  out.fill(QColor(0x33, 0x5e, 0xa8));
  QPainter p(&out);
  p.drawImage(border, caption, content);
  // A 16-pixel icon at y 5 sits centred in the 26-pixel caption; the title starts at x 28, clear
  // of the icon's right edge at 22.
  window.windowIcon().paint(&p, QRect(6, 5, 16, 16));
  p.setPen(Qt::white);
  QFont font = window.font();
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(28, 0, out.width() - 32, caption), Qt::AlignVCenter | Qt::AlignLeft,
             window.windowTitle());
  return out;
}

constexpr const char* kUsage =
    "Usage: txfile [OPTIONS] HOST-WINDOW-HANDLE (txfile --help tells more)";

constexpr const char* kHelp =
    "Usage: txfile [OPTIONS] HOST-WINDOW-HANDLE\n"
    "       txfile --help | --version\n"
    "\n"
    "The radio gateway between the waiters' ordering handsets, through the base stations on\n"
    "the serial ports, and the restaurant's host ordering program. The host starts it with\n"
    "its own window handle, a positive decimal number; without one txfile ends at once.\n"
    "\n"
    "Options, before the handle, for whoever looks after the restaurant:\n"
    "  --metrics FILE                write metrics for a monitoring system to FILE (the\n"
    "                                Prometheus text format), every 15 s and at exit\n"
    "  --capture FILE                capture every station's bytes and the exchange with the\n"
    "                                host into FILE (pcapng, for Wireshark)\n"
    "  --capture-size MB             start a new capture file after MB megabytes\n"
    "  --capture-files N             keep only the newest N capture files\n"
    "\n"
    "Environment:\n"
    "  TXFILE_HOME=DIR               the program directory, which holds the exchange\n"
    "                                directory DIR/TXT/ (default: the program's own directory)\n"
    "  TXFILE_MESSAGE_BOXES=stderr   write message boxes to standard error, do not show them\n"
    "  TXFILE_TRACE=1                write every station frame and every step of the exchange\n"
    "                                with the host to standard error\n"
    "  TXFILE_OPERATOR=FILE          carry out the operator commands of FILE (or of a FIFO, as\n"
    "                                they arrive) through the windows' own controls\n"
    "  TXFILE_METRICS, TXFILE_CAPTURE, TXFILE_CAPTURE_SIZE, TXFILE_CAPTURE_FILES\n"
    "                                the options above, for a host that passes only the handle\n"
    "\n"
    "Ending: Esc in the main window, or closing it, asks \"确定退出无线点餐机管理程序吗？\" and\n"
    "ends only on 确定; SIGTERM, SIGINT and SIGHUP end it without asking.\n"
    "\n"
    "Exit status: 0 after Esc answered 确定, SIGTERM, SIGINT or SIGHUP, 1 when start-up failed (a\n"
    "serial port that cannot be opened), 2 without a usable host window handle or with an option\n"
    "it does not know.\n"
    "\n"
    "More in txfile(1) and in /usr/share/doc/txfile/docs/installation.md.\n";

// Without a usable handle the program ends before any window, box or file.
constexpr int kNoHandle = 2;

}  // namespace

QImage CTxfileApp::screenshot(CTxfileDlg& dlg) {
  QImage main = framedWindow(dlg);
  // login_ is a QPointer that endProgram deletes, and the login window is hidden once accepted; in
  // either case the picture is the main window alone.
  if (CLogin* login = dlg.loginWindow(); login && login->isVisible()) {
    QImage front = framedWindow(*login);
    QPainter p(&main);
    // A 202×127 login window over a 402×327 main picture lands at (100, 100).
    QPoint at((main.width() - front.width()) / 2, (main.height() - front.height()) / 2);
    // The shadow is drawn first and offset by 4 pixels, so the front window covers all of it but a
    // strip along its right and bottom edges.
    p.fillRect(QRect(at + QPoint(4, 4), front.size()), QColor(0, 0, 0, 60));
    p.drawImage(at, front);
  }
  return main;
}

int CTxfileApp::run(int argc, char** argv) {
  const CommandLine line = readCommandLine(argc, argv);
  switch (line.request) {
    case CommandLine::Request::kHelp:
      std::fputs(kHelp, stdout);
      return 0;
    case CommandLine::Request::kVersion:
      std::printf("txfile %s\n", TXFILE_VERSION);
      return 0;
    case CommandLine::Request::kNoHandle:
      std::fprintf(stderr, "%s\n", kUsage);
      // A missing handle and a bad option share exit status 2, as the help text says.
      return kNoHandle;
    case CommandLine::Request::kBadOption:
      std::fprintf(stderr, "txfile: %s\n%s\n", line.error.c_str(), kUsage);
      return kNoHandle;
    case CommandLine::Request::kRun:
      break;
  }

  // A reader of standard error that has gone costs lines (event_log.h), never the program.
  std::signal(SIGPIPE, SIG_IGN);
  TerminationSignals::holdBack();
  ShellOptions options = announceToHost(line.hostHandle, programDirectory());
  // The command line's watch options replace whatever announceToHost set; the environment then
  // only fills fields that are still unset.
  options.watch = line.watch;
  // A host that passes nothing but the handle: a number it set wrong is said and left out.
  if (std::string error; !watchOptionsFromEnvironment(options.watch, error))
    logEvent(EventLevel::kWarning, error + "; left out");

  // The QApplication is built only after every console-only path has returned, so --help and
  // errors need no display.
  QApplication app(argc, argv);
  installQtTranslations(app);
  app.setQuitOnLastWindowClosed(false);  // the window may sit in the tray with no window open
  app.setWindowIcon(programIcon());
  QGuiApplication::setDesktopFileName(QStringLiteral("txfile"));  // resources/txfile.desktop
  CursorBlinkTimeout cursorBlink;

  // The dialog's constructor creates its message boxes from showBoxes, so this must be set before
  // dlg exists.
  options.showBoxes = QtMessageBoxes::windowsWanted();
  CTxfileDlg dlg(options);
  // Queued, so quit runs from the event loop after endProgram has finished hiding the windows, not
  // inside endProgram itself.
  QObject::connect(&dlg, &CTxfileDlg::programEnded, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  // startUp sizes and places the window and opens the login window before show; settleAfterShow
  // can only raise the login window once both are shown.
  dlg.startUp();
  dlg.show();
  dlg.settleAfterShow();
  OperatorScript::fromEnvironment(dlg, &dlg);

  app.exec();
  // The status is read while dlg still exists; dlg is destroyed before app because it is declared
  // later, and its destructor still needs qApp to remove its event filter.
  return dlg.exitStatus();
}

}  // namespace txfile
