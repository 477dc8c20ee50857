#pragma once
// What the main window is started with: the host's window and ours, the program directory and
// where boxes go.

#include <cstdint>
#include <memory>
#include <string>

#include "common/command_line.h"

namespace txfile {

class WindowSocket;

struct ShellOptions {
  uint64_t hostHandle = 0;
  std::string programDir;  // ends in '/'
  uint64_t ownHandle = 0;  // our window handle: the process id
  bool showBoxes = true;   // false: boxes go to standard error only
  WatchOptions watch;      // the metrics file and the capture, when asked for
  // Our window socket, bound when we announced ourselves (app/host_announcement.h); nullptr
  // when it could not be bound.
  std::shared_ptr<WindowSocket> socket;
};

}  // namespace txfile
