#include "app/txfile_app.h"

#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/cursor_blink.h"
#include "app/dialog_units.h"
#include "app/host_window.h"
#include "app/login_window.h"
#include "app/operator_script.h"
#include "app/qt_message_boxes.h"
#include "app/termination_signals.h"
#include "app/txfile_dlg.h"
#include "common/command_line.h"
#include "common/program_directory.h"
#include "host/host_poster.h"
#include "host/window_socket.h"

namespace txfile {
namespace {

// A window as it looks on a plain desktop: its picture under a caption bar.
QImage framedWindow(QWidget& window) {
  const int caption = 26;
  const int border = 1;
  QImage content = window.grab().toImage();
  QImage out(content.width() + 2 * border, content.height() + caption + border,
             QImage::Format_ARGB32);
  out.fill(QColor(0x33, 0x5e, 0xa8));
  QPainter p(&out);
  p.drawImage(border, caption, content);
  window.windowIcon().paint(&p, QRect(6, 5, 16, 16));
  p.setPen(Qt::white);
  QFont font = window.font();
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(28, 0, out.width() - 32, caption), Qt::AlignVCenter | Qt::AlignLeft,
             window.windowTitle());
  return out;
}

}  // namespace

QImage CTxfileApp::screenshot(CTxfileDlg& dlg) {
  QImage main = framedWindow(dlg);
  if (CLogin* login = dlg.loginWindow(); login && login->isVisible()) {
    QImage front = framedWindow(*login);
    QPainter p(&main);
    QPoint at((main.width() - front.width()) / 2, (main.height() - front.height()) / 2);
    p.fillRect(QRect(at + QPoint(4, 4), front.size()), QColor(0, 0, 0, 60));
    p.drawImage(at, front);
  }
  return main;
}

int CTxfileApp::run(int argc, char** argv) {
  const uint64_t hostHandle = parseHostHandle(argc, argv);
  if (hostHandle == 0) return 0;

  // The exchange directory, our window socket and the announcement come before anything of
  // Qt's is built: the host hears from us within milliseconds instead of after the fonts and
  // the widgets, and its answers wait in the socket until the event loop runs. Nothing of
  // this order is visible to the host but its speed.
  ShellOptions options;
  options.hostHandle = hostHandle;
  options.programDir = programDirectory();
  options.ownHandle = static_cast<uint64_t>(::getpid());
  ensureExchangeDirectory(options.programDir);
  options.socket = bindWindowSocket(options.ownHandle);
  postWindowMessage(hostHandle, {kHostMessage, 0, static_cast<int64_t>(options.ownHandle)});
  options.announced = true;

  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);  // the window may sit in the tray with no window open
  app.setWindowIcon(programIcon());
  CursorBlinkTimeout cursorBlink;

  options.showBoxes = QtMessageBoxes::windowsWanted();
  CTxfileDlg dlg(options);
  QObject::connect(&dlg, &CTxfileDlg::programEnded, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  TerminationSignals termination([&dlg] {
    if (!dlg.ended()) dlg.reject();
  });
  dlg.startUp();
  dlg.show();
  dlg.settleAfterShow();
  OperatorScript::fromEnvironment(dlg, &dlg);

  if (const char* path = std::getenv("TXFILE_SCREENSHOT"); path && *path) {
    const QString file = QString::fromLocal8Bit(path);
    dlg.messageBoxes().runWhenIdle([&dlg, file] {
      if (dlg.ended()) return;
      if (!screenshot(dlg).save(file, "PNG"))
        std::fprintf(stderr, "txfile: cannot write %s\n", qPrintable(file));
      dlg.reject();
    });
  }
  return app.exec();
}

}  // namespace txfile
