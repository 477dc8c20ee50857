#pragma once
// The program: reads the host's window handle from the command line and runs the main window
// until it closes. TXFILE_OPERATOR=<file> runs a scripted operator (app/operator_script.h),
// whose `screenshot` command takes the README's pictures (scripts/screenshot).

class QImage;

namespace txfile {

class CTxfileDlg;

class CTxfileApp {
 public:
  // The whole program; returns its exit status.
  static int run(int argc, char** argv);

  // The main window with the login window in front of it, as a desktop would show them.
  static QImage screenshot(CTxfileDlg& dlg);
};

}  // namespace txfile
