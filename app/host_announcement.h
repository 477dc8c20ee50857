#pragma once
// The program's first steps, before anything of Qt's is built: the host hears from us within
// milliseconds instead of after the fonts and the widgets, and its answers wait in our window
// socket until the event loop runs. Nothing of this order is visible to the host but its speed.

#include <cstdint>
#include <string>

#include "app/shell_options.h"

namespace txfile {

// Makes sure of TXT/ under `programDir` (the host may write into it at once; when it cannot be
// made or written, the main window's first box says so), binds our window socket under our
// own handle, the process id (when it cannot be bound, a line on standard error says so and
// the program goes on without the host's messages), and posts 0x500 with that handle to the
// host's window. The main window's options, but for the boxes.
ShellOptions announceToHost(uint64_t hostHandle, std::string programDir);

}  // namespace txfile
