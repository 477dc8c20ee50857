#pragma once
// The main window as the program starts it, in a given program directory, for widget tests:
// announced to a host handle of the test's own (3 000 000 000 + pid), message boxes on
// standard error unless asked for as windows.

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/host_announcement.h"
#include "app/txfile_dlg.h"

namespace txfile::testing {

inline uint64_t testHostHandle() {
  return 3'000'000'000ULL + static_cast<uint64_t>(::getpid());
}

// Built, started up and shown; its boxes shown as windows only when `showBoxes`.
inline std::unique_ptr<CTxfileDlg> startMainWindow(const std::string& programDir,
                                                   bool showBoxes = false) {
  ShellOptions options = announceToHost(testHostHandle(), programDir);
  options.showBoxes = showBoxes;
  auto dlg = std::make_unique<CTxfileDlg>(options);
  dlg->startUp();
  dlg->show();
  return dlg;
}

}  // namespace txfile::testing
